// The compiled parts of Boost.JSON that basic_parser needs: its error codes and its state stack
// with the memory resources behind it (the shared resource only for its type information, which
// the undefined-behaviour sanitizer's type checks reference). The rest of the library (values,
// serializer, streams) is left out, since its iostream and locale code would weigh on the static
// launcher.
#define BOOST_JSON_SOURCE

#include <boost/json/detail/config.hpp>
#include <boost/json/memory_resource.hpp>

#include <boost/json/detail/impl/default_resource.ipp>
#include <boost/json/detail/impl/shared_resource.ipp>
#include <boost/json/detail/impl/stack.ipp>
#include <boost/json/impl/error.ipp>
