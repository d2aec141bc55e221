# Tests of the group api functions.
