// A private header of the fixture's SDK.
