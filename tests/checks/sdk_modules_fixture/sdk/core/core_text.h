// What core offers the modules above it.
