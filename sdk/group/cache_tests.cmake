# Tests of the group cache functions.
