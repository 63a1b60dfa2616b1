// The peer of the path benchmarks: CGAL's arrangement and trapezoid point location.
// At -O1 with the sanitizers GCC warns that a point in CGAL's own code (the visitor of a
// trapezoid's vertex) may be used uninitialized; the warning is reported at CGAL's line
// once that code is inlined into ours, past the system-header rule. It is silenced for
// these headers' lines only: our code keeps every warning.
#pragma once

// The peer as a release build would run it: without its own checks.
#define CGAL_NDEBUG 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <CGAL/Arr_non_caching_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#pragma GCC diagnostic pop
