#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

namespace cubbyhold::server {

class Server;

// A connection's executor by its own type: its socket and timer then need no type-erased
// executor, whose copies cost atomic reference counts on every operation.
using ConnectionExecutor = boost::asio::strand<boost::asio::io_context::executor_type>;
using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, ConnectionExecutor>;

// Serves the requests of one accepted connection, one after the other, under the server's
// limits, until the client or a stop ends it; then closes it.
boost::asio::awaitable<void> ServeConnection(Server& server, Socket socket);

}  // namespace cubbyhold::server
