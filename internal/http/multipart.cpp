#include "internal/http/multipart.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "internal/base/text.h"

namespace cubbyhold::http {

namespace {

using base::MakeError;

constexpr std::string_view kTokenSpecials = "()<>@,;:\\\"/[]?=";

// No browser sends more than a handful of either; far beyond that a body only costs time.
constexpr std::size_t kMaxParams = 64;
constexpr int kMaxParts = 100;

bool IsTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 32 && u < 127 && kTokenSpecials.find(c) == std::string_view::npos;
}

constexpr std::string_view kSpace = " \t\r\n";

std::string_view TrimLeft(std::string_view s) {
  return s.substr(std::min(s.find_first_not_of(kSpace), s.size()));
}

std::string_view Trim(std::string_view s) { return base::TrimAny(s, kSpace); }

// Skips the linear white space allowed after a delimiter.
std::string_view SkipLwsp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// A line quoted for an error text: printable ASCII as is, everything else escaped, so the text
// is safe to put in a JSON answer. Long lines are cut.
std::string Quote(std::string_view s) {
  constexpr std::size_t kLimit = 80;
  std::string out;
  base::AppendQuoted(out, s.substr(0, kLimit));
  if (s.size() > kLimit) out += "...";
  return out;
}

std::string_view ConsumeToken(std::string_view& v) {
  std::size_t n = 0;
  while (n < v.size() && IsTokenChar(v[n])) ++n;
  std::string_view token = v.substr(0, n);
  v.remove_prefix(n);
  return token;
}

// A parameter value: a token, or a quoted string in which a backslash escapes only a special
// character (browsers send Windows paths such as "C:\photos\a.jpg" unescaped).
std::optional<std::string> ConsumeValue(std::string_view& v) {
  if (v.empty()) return std::nullopt;
  if (v.front() != '"') {
    std::string_view token = ConsumeToken(v);
    if (token.empty()) return std::nullopt;
    return std::string(token);
  }
  std::string out;
  for (std::size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      v.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < v.size() && kTokenSpecials.find(v[i + 1]) != std::string_view::npos) {
      out += v[++i];
      continue;
    }
    if (c == '\r' || c == '\n') return std::nullopt;
    out += c;
  }
  return std::nullopt;
}

struct MediaType {
  std::string type;                                         // lower case
  std::vector<std::pair<std::string, std::string>> params;  // names in lower case

  const std::string* Param(std::string_view name) const {
    for (const auto& [k, v] : params) {
      if (k == name) return &v;
    }
    return nullptr;
  }
};

// Why a header value is no media type. Only an absurd parameter count fails a whole form; other
// failures just leave a part out of it.
struct MediaTypeFailure {
  std::string message;
  bool too_many_params = false;
};

// A header value of the form type[/subtype] *(";" name "=" value). Extended parameters
// (name*=charset''text) are kept under their own names, not decoded. The count of parameters is
// bounded, which also keeps the duplicate check linear in the length of the value.
base::Result<MediaType, MediaTypeFailure> ParseMediaType(std::string_view v) {
  auto fail = [](std::string text) { return MediaTypeFailure{std::move(text)}; };
  MediaType out;
  std::string_view base = v.substr(0, v.find(';'));
  v.remove_prefix(base.size());
  out.type = base::AsciiLower(Trim(base));
  std::string_view rest = out.type;
  if (ConsumeToken(rest).empty()) return fail("mime: no media type");
  if (!rest.empty()) {
    if (rest.front() != '/') return fail("mime: expected slash after first token");
    rest.remove_prefix(1);
    if (ConsumeToken(rest).empty()) return fail("mime: expected token after slash");
    if (!rest.empty()) return fail("mime: unexpected content after media subtype");
  }
  while (true) {
    v = TrimLeft(v);
    if (v.empty()) break;
    if (v.front() != ';') return fail("mime: invalid media parameter");
    v = TrimLeft(v.substr(1));
    if (v.empty()) break;  // a trailing ";" is harmless
    std::string name = base::AsciiLower(ConsumeToken(v));
    if (name.empty()) return fail("mime: invalid media parameter");
    v = TrimLeft(v);
    if (v.empty() || v.front() != '=') return fail("mime: invalid media parameter");
    v = TrimLeft(v.substr(1));
    auto value = ConsumeValue(v);
    if (!value) return fail("mime: invalid media parameter");
    if (out.params.size() == kMaxParams) {
      return MediaTypeFailure{"multipart: too many parameters in a header", true};
    }
    if (out.Param(name)) return fail("mime: duplicate parameter name");
    out.params.emplace_back(std::move(name), std::move(*value));
  }
  return out;
}

// The characters a boundary may be made of, and at most 70 of them, not ending in a space.
bool IsValidBoundary(std::string_view b) {
  constexpr std::string_view kExtra = "'()+_,-./:=? ";
  if (b.empty() || b.size() > 70 || b.back() == ' ') return false;
  for (char c : b) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kExtra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

struct Header {
  std::string name;  // lower case
  std::string value;
};

class Reader {
 public:
  Reader(std::string_view body, std::string_view boundary)
      : body_(body),
        dash_boundary_("--" + std::string(boundary)),
        dash_boundary_dash_(dash_boundary_ + "--"),
        nl_dash_boundary_("\r\n" + dash_boundary_) {}

  base::Result<MultipartForm> ReadForm() {
    MultipartForm form;
    std::vector<Header> headers;
    while (true) {
      auto more = NextPart(headers);
      if (!more) return more.error();
      if (!*more) return form;
      auto data = PartData();
      if (!data) return data.error();
      if (auto added = AddPart(form, headers, *data); !added) return added.error();
    }
  }

 private:
  // Moves to the next part and reads its headers; false at the closing delimiter.
  base::Result<bool> NextPart(std::vector<Header>& headers) {
    bool expect_new_part = false;
    while (true) {
      bool eof = false;
      std::string_view line = ReadLine(eof);
      if (eof && IsFinalBoundary(line)) return false;
      if (eof) return MakeError("multipart: NextPart: EOF");
      if (IsBoundaryDelimiterLine(line)) {
        if (parts_read_ == kMaxParts) return MakeError("multipart: too many parts");
        ++parts_read_;
        if (auto r = ReadHeaders(headers); !r) return r.error();
        return true;
      }
      if (IsFinalBoundary(line)) return false;
      if (expect_new_part) {
        return MakeError("multipart: expecting a new Part; got line " + Quote(line));
      }
      // Lines before the first delimiter are the preamble.
      if (parts_read_ == 0) continue;
      // The line break that ends the previous part's data belongs to the delimiter after it.
      if (line == nl_) {
        expect_new_part = true;
        continue;
      }
      return MakeError("multipart: unexpected line in Next(): " + Quote(line));
    }
  }

  // The next line with its line break; eof when the body ends before one.
  std::string_view ReadLine(bool& eof) {
    std::size_t end = body_.find('\n', pos_);
    eof = end == std::string_view::npos;
    end = eof ? body_.size() : end + 1;
    std::string_view line = body_.substr(pos_, end - pos_);
    pos_ = end;
    return line;
  }

  bool IsFinalBoundary(std::string_view line) const {
    if (!line.starts_with(dash_boundary_dash_)) return false;
    std::string_view rest = SkipLwsp(line.substr(dash_boundary_dash_.size()));
    return rest.empty() || rest == nl_;
  }

  bool IsBoundaryDelimiterLine(std::string_view line) {
    if (!line.starts_with(dash_boundary_)) return false;
    std::string_view rest = SkipLwsp(line.substr(dash_boundary_.size()));
    if (parts_read_ == 0 && rest == "\n") {
      nl_.erase(0, 1);
      nl_dash_boundary_.erase(0, 1);
    }
    return rest == nl_;
  }

  // Header lines up to the empty line; either line break is accepted here. A line beginning
  // with white space continues the header before it.
  base::Result<void> ReadHeaders(std::vector<Header>& headers) {
    headers.clear();
    while (true) {
      if (pos_ == body_.size()) return MakeError("unexpected EOF");
      bool eof = false;
      std::string_view line = ReadLine(eof);
      if (!eof) line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) return {};
      if (line.front() == ' ' || line.front() == '\t') {
        if (headers.empty()) {
          return MakeError("malformed MIME header initial line: " + Quote(line));
        }
        headers.back().value += ' ';
        headers.back().value += Trim(line);
        continue;
      }
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        return MakeError("malformed MIME header: missing colon: " + Quote(line));
      }
      std::string_view name = line.substr(0, colon);
      std::string_view value = Trim(line.substr(colon + 1));
      bool valid = !name.empty();
      for (char c : name) valid = valid && IsTokenChar(c);
      for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        valid = valid && (c == '\t' || (u >= 32 && u != 127));
      }
      if (!valid) return MakeError("malformed MIME header line: " + Quote(line));
      headers.push_back(Header{base::AsciiLower(name), std::string(value)});
    }
  }

  // Whether the text at i completes a delimiter: white space, a line break, "--", or the end.
  int MatchAfterDelimiter(std::size_t i) const {
    if (i == body_.size()) return 1;
    char c = body_[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
    if (c == '-' && i + 1 < body_.size() && body_[i + 1] == '-') return 1;
    return -1;
  }

  // The part's data, up to the line break before the next delimiter, which stays unread.
  base::Result<std::string_view> PartData() {
    std::size_t start = pos_;
    // Data that is empty may lack the line break before the delimiter.
    if (body_.substr(start).starts_with(dash_boundary_) &&
        MatchAfterDelimiter(start + dash_boundary_.size()) > 0) {
      return body_.substr(start, 0);
    }
    std::size_t from = start;
    while (true) {
      std::size_t at = body_.find(nl_dash_boundary_, from);
      if (at == std::string_view::npos) return MakeError("unexpected EOF");
      if (MatchAfterDelimiter(at + nl_dash_boundary_.size()) > 0) {
        pos_ = at;
        return body_.substr(start, at - start);
      }
      from = at + 1;
    }
  }

  // A part that is not a form field is skipped; only a header too absurd to read fails.
  static base::Result<void> AddPart(MultipartForm& form, const std::vector<Header>& headers,
                                    std::string_view data) {
    const std::string* disposition = nullptr;
    const std::string* content_type = nullptr;
    for (const Header& h : headers) {
      if (!disposition && h.name == "content-disposition") disposition = &h.value;
      if (!content_type && h.name == "content-type") content_type = &h.value;
    }
    if (!disposition) return {};
    auto media = ParseMediaType(*disposition);
    if (!media && media.error().too_many_params) return MakeError(media.error().message);
    if (!media || media->type != "form-data") return {};
    const std::string* name = media->Param("name");
    if (!name || name->empty()) return {};
    const std::string* filename = media->Param("filename");
    if (!filename || filename->empty()) {
      form.values[*name].emplace_back(data);
      return {};
    }
    form.files[*name].push_back(
        FilePart{*filename, content_type ? *content_type : std::string(), data});
    return {};
  }

  std::string_view body_;
  std::size_t pos_ = 0;
  std::string nl_ = "\r\n";
  std::string dash_boundary_;
  std::string dash_boundary_dash_;
  std::string nl_dash_boundary_;
  int parts_read_ = 0;
};

}  // namespace

std::optional<std::string_view> MultipartForm::Value(std::string_view name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

const std::vector<FilePart>& MultipartForm::Files(std::string_view name) const {
  static const std::vector<FilePart> kNone;
  auto it = files.find(name);
  return it == files.end() ? kNone : it->second;
}

base::Result<MultipartForm> ParseMultipart(std::optional<std::string_view> content_type,
                                           std::string_view body) {
  if (!content_type) return MakeError(std::string(kNotMultipartText));
  auto media = ParseMediaType(*content_type);
  if (!media || media->type != "multipart/form-data") {
    return MakeError(std::string(kNotMultipartText));
  }
  const std::string* boundary = media->Param("boundary");
  if (!boundary) return MakeError(std::string(kNotMultipartText));
  if (boundary->empty()) return MakeError("multipart: boundary is empty");
  if (!IsValidBoundary(*boundary)) return MakeError("multipart: invalid boundary");
  return Reader(body, *boundary).ReadForm();
}

}  // namespace cubbyhold::http
