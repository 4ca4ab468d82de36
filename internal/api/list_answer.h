#pragma once

// The answer of a large list written from its rows (mappers::PlaceTreeRows and the like).

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "internal/base/json_text.h"
#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/mappers/list_rows.h"

namespace cubbyhold::api {

// Pieces of the text handed to the connection at a time.
inline constexpr std::size_t kListPiece = 64 * 1024;
// Lists of fewer rows are made whole: the text is small, and a second pass would cost more
// than holding it.
inline constexpr int kRowsToSendInPieces = 256;

// A small list is answered with its whole text. A larger one is written twice, never held
// whole: once for its length, which the answer's Content-Length needs before its first byte
// (and which finds any unreadable row while an error can still be answered), then in pieces
// while it is sent, so that many large answers at once hold no more than a piece each beside
// their rows.
template <class W>
base::Result<void> AnswerList(http::Context& c, W writer, std::size_t bytes_per_row) {
  if (writer.Size() < kRowsToSendInPieces) {
    auto text =
        mappers::WholeText(writer, static_cast<std::size_t>(writer.Size()) * bytes_per_row + 64);
    if (!text) return text.error();
    c.Json(std::move(*text));
    return {};
  }
  auto length = mappers::TextLength(writer, kListPiece);
  if (!length) return length.error();
  c.content_type = "application/json";
  c.produced_length = *length;
  c.producer = [rows = std::make_shared<W>(std::move(writer))](
                   http::ChunkWriter& write) -> boost::asio::awaitable<bool> {
    base::JsonText j;
    j.Reserve(kListPiece + kListPiece / 4);
    rows->Restart();
    while (true) {
      auto more = rows->Step(j);
      if (!more) co_return false;
      if (j.Text().size() >= kListPiece || !*more) {
        if (!co_await write(j.Text())) co_return false;
        j.Clear();
      }
      if (!*more) co_return true;
    }
  };
  return {};
}

}  // namespace cubbyhold::api
