// A header of another folder that happens to have the same name.
