# Tests of the group record functions.
