/* The engine library is engine_core linked whole; a shared library target
   needs at least one source of its own. */
