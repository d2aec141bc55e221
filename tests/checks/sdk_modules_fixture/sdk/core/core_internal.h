// Core's own.
