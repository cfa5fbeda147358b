// Boost.URL's compiled part, for builds without a Boost.URL library to link.
#include <boost/url/src.hpp>
