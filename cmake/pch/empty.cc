// The precompiled headers of cmake/compile_cost.cmake are built with this
// file; it holds no code.
