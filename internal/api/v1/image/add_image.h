#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/image/interfaces.h"
#include "internal/api/v1/image/upload.h"
#include "internal/helpers/random.h"
#include "internal/http/multipart.h"
#include "internal/mappers/history.h"
#include "internal/mappers/place_image.h"
#include "internal/mappers/thing_image.h"

namespace cubbyhold::api::v1::image {

template <FileRepository F, PhotographService<F> S, PlaceImageRepository P, ThingImageRepository T,
          HistoryRecorder H, TokenClaims A>
http::Handler AddImageHandler(S& photographs, F& files, P& place_images, T& thing_images,
                              H& history, A& auth) {
  return [&photographs, &files, &place_images, &thing_images, &history,
          &auth](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    auto form = http::ParseMultipart(c.Get("Content-Type"), c.Body());
    if (!form) co_return Failure(400, form.error());
    if (auto clean = RefuseNul(*form); !clean) co_return Failure(400, clean.error());
    // The place id from the field's first value; not sent, it is 0.
    auto place_id = FormID(*form, "place_id");
    if (!place_id) co_return Failure(400, place_id.error());
    auto thing_id = FormID(*form, "thing_id");
    if (!thing_id) co_return Failure(400, thing_id.error());
    // One stamp for every file of this upload.
    const std::string stamp = UploadStamp(std::chrono::system_clock::now());
    // Store each file in order under a name of its own. Until the rows have committed the
    // files keep hidden names, and a failure removes the ones written so far.
    const auto& parts = form->Files("files");
    if (parts.size() > kMaxFiles) co_return Failure(400, TooManyFiles());
    std::vector<std::string> names;
    std::vector<typename F::Staged> staged;
    std::uint64_t written = 0;
    for (const http::FilePart& part : parts) {
      auto random = helpers::GenerateRandomString(10);
      if (!random) co_return ServerError(random.error());
      names.push_back(ImageName(stamp, *random, part.filename));
      const services::photographs::Budget budget{kMaxBytes, written};
      auto saved = co_await photographs.Save(files, part.data, names.back(), budget);
      if (!saved) {
        const int status = saved.error().kind == base::ErrorKind::kLimit ? 400 : 500;
        co_return Failure(status, saved.error());
      }
      written += saved->Bytes();
      staged.push_back(std::move(*saved));
    }
    // Both ids 0, or nothing to store: 400 {}.
    if ((*place_id == 0 && *thing_id == 0) || names.empty()) co_return Status(400);
    // No thing named: the photographs are the place's, all rows in one transaction.
    // Otherwise they are the thing's, and the place id is not used.
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    const bool of_thing = *thing_id >= 1;
    const int64_t owner = of_thing ? *thing_id : *place_id;
    auto record = [&](const std::string& name,
                      services::db::Tx* tx) -> boost::asio::awaitable<base::Result<void>> {
      const boost::json::object added{{"image", name}};
      // Built apart: g++ 12 mishandles temporaries of a conditional inside co_await.
      models::Change change = of_thing ? mappers::ThingChange(owner, "photograph_added", {}, added)
                                       : mappers::PlaceChange(owner, "photograph_added", {}, added);
      co_return co_await history.Record(std::move(change), *by, tx);
    };
    base::Result<void> added;
    if (!of_thing) {
      added = co_await InsertRows(&place_images, owner, names, &mappers::ToAddPlaceImageRequest,
                                  staged, record);
    } else {
      added = co_await InsertRows(&thing_images, owner, names, &mappers::ToAddThingImageRequest,
                                  staged, record);
    }
    if (!added) co_return ServerError(added.error());
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::image
