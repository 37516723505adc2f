// The compiled parts of Asio and Beast, built once for every program that
// links tarmin_beast instead of in each translation unit that includes them.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
