# Tests of the board link
