/*
 * Sends HTTP requests through libcurl, follows redirects under its own rules and unpacks
 * compressed answers. HttpClient::send copies the client's public fields into an HttpRequest,
 * hands it to the transport for one exchange at a time, and fills the result fields once the last
 * answer is decoded. libcurl's redirect handling stays off, because send compares origins and
 * drops or refuses credentials before each new hop. CurlTransport reuses one curl handle, so two
 * threads must not use the same transport at once. The size cap applies to the body as received
 * and again to its expanded form.
 */
#include "platform/pix/http.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/pix/text.h"

namespace pix {

namespace {

void globalInit() {
  // call_once lets transports be created from several threads while libcurl's process-wide setup
  // runs a single time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Capture {
  HttpResponse* response;
  std::size_t maxBody;  // 0 = no limit
  // Tells a stop at the cap from other write failures, which curl reports with the same code.
  bool tooLong = false;
};

// Covers bodies that come without a declared length. The test runs before the append: with a cap
// of 100 and 90 bytes held, a chunk of 20 is refused and the body stays at 90, while a chunk of 10
// still fits.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Capture*>(user);
  if (c->maxBody && c->response->body.size() + size * n > c->maxBody) {
    c->tooLong = true;
    return 0;  // ends the transfer
  }
  c->response->body.append(data, size * n);
  return size * n;
}

std::string tooLongText(std::size_t maxBytes) {
  return "Resposta maior que o limite de " + std::to_string(maxBytes) + " bytes (TAXPARAMS_PIX_MAX_RESPONSE_BYTES)";
}

// curl calls this once per header line, including the status line and the blank line that ends the
// block.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Capture*>(user)->response;
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after 100 Continue or a proxy's answer) starts over.
    r->headers.clear();
    // "HTTP/1.1 404 Not Found" has its spaces at 8 and 12, so the reason is "Not Found"; a status
    // line without a phrase gives an empty reason.
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    r->reason = sp2 == std::string::npos ? std::string() : trim(line.substr(sp2 + 1));
  } else if (!line.empty()) {
    r->headers.push_back(line);
  }
  return size * n;
}

// Meant for options whose failure must stop the request, such as a CA or client certificate that
// curl cannot take.
void check(CURLcode rc, const char* what) {
  if (rc != CURLE_OK) throw HttpError(std::string(what) + ": " + curl_easy_strerror(rc));
}

std::string lowerScheme(const std::string& url) {
  const std::size_t p = url.find("://");
  return p == std::string::npos ? std::string() : lower(url.substr(0, p));
}

// Any other 3xx, 308 included, goes back to the caller as the final answer.
bool isRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307; }

// Headers that prove who the client is; they go to no other origin.
bool isCredentialHeader(const std::string& h) {
  const std::size_t colon = h.find(':');
  const std::string name = lower(trim(h.substr(0, colon)));
  return name == "authorization" || name == "proxy-authorization" || name == "cookie" || name == "x-sandbox-token";
}

// CR or LF in a header would let its value start headers (or a request) of
// its own; NUL would cut it short.
void refuseBrokenHeaders(const std::vector<std::string>& headers) {
  for (const auto& h : headers)
    if (h.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      // The name ends at the first colon or forbidden character, whichever comes first, so the
      // error message does not repeat the header's value.
      const std::string name = h.substr(0, std::min(h.find(':'), h.find_first_of(std::string_view("\r\n\0", 3))));
      throw HttpError("Cabeçalho com quebra de linha recusado: " + (isPrintableAscii(name) ? name : std::string("?")));
    }
}

}  // namespace

// Names compare without case and the first match wins. A missing header and an empty one both give
// an empty string.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    const std::size_t colon = h.find(':');
    if (colon != std::string::npos && lower(trim(h.substr(0, colon))) == lower(name)) return trim(h.substr(colon + 1));
  }
  return {};
}

CurlTransport::CurlTransport() {
  // Must come before curl_easy_init, which would otherwise run the global setup itself, outside
  // the once guard.
  globalInit();
  curl_ = curl_easy_init();
  if (!curl_) throw HttpError("curl_easy_init falhou");
}

CurlTransport::~CurlTransport() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

// Runs one exchange and returns whatever status the server sent, 4xx and 5xx included; HttpError
// is for failures to set up or complete the transfer.
HttpResponse CurlTransport::perform(const HttpRequest& req) {
  CURL* c = static_cast<CURL*>(curl_);
  curl_easy_reset(c);  // keeps live connections and the TLS session cache
  HttpResponse response;
  Capture capture{&response, req.maxBodyBytes};
  char errorText[CURL_ERROR_SIZE] = {0};

  check(curl_easy_setopt(c, CURLOPT_URL, req.url.c_str()), "URL");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  // Keeps curl from using signals for timeouts, which is unsuitable in a multi-threaded process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // resolveRedirect lets an ftp target through; this list is what makes curl reject it.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &capture);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &capture);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);

  if (req.maxBodyBytes > 0)  // a declared length above the cap fails before the body comes
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.maxBodyBytes));
  // The total limit includes the connect phase, so the two together never add up to twice
  // timeoutMs.
  if (req.timeoutMs > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, req.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, req.timeoutMs);
  }
  if (!req.proxy.host.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, req.proxy.host.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");  // the configured proxy serves every host
    if (req.proxy.port > 0) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(req.proxy.port));
    if (!req.proxy.user.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, req.proxy.user.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, req.proxy.pass.c_str());
    }
  } else {
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy from the environment either
  }

  // TLS: trust, then the client's own credentials.
  curl_blob caBlob{const_cast<char*>(req.tls.caBundlePem.data()), req.tls.caBundlePem.size(), CURL_BLOB_NOCOPY};
  // The in-memory bundle wins over the file, and with neither curl keeps its default trust store.
  // NOCOPY makes curl hold only a pointer, here and for the blobs below, so the bytes in req.tls
  // must stay unchanged until the transfer ends.
  if (!req.tls.caBundlePem.empty())
    check(curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &caBlob), "CA");
  else if (!req.tls.caBundleFile.empty())
    check(curl_easy_setopt(c, CURLOPT_CAINFO, req.tls.caBundleFile.c_str()), "CA");
  curl_blob certBlob{}, keyBlob{};
  // A PFX carries both certificate and key, so the separate fields are ignored when it is set.
  if (!req.tls.pfx.empty()) {
    certBlob = {const_cast<char*>(req.tls.pfx.data()), req.tls.pfx.size(), CURL_BLOB_NOCOPY};
    check(curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &certBlob), "PFX");
    curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
  } else {
    if (!req.tls.certificate.empty()) {
      certBlob = {const_cast<char*>(req.tls.certificate.data()), req.tls.certificate.size(), CURL_BLOB_NOCOPY};
      check(curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &certBlob), "Certificado");
      curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, req.tls.certificateType.c_str());
    }
    if (!req.tls.privateKey.empty()) {
      keyBlob = {const_cast<char*>(req.tls.privateKey.data()), req.tls.privateKey.size(), CURL_BLOB_NOCOPY};
      check(curl_easy_setopt(c, CURLOPT_SSLKEY_BLOB, &keyBlob), "Chave privada");
      curl_easy_setopt(c, CURLOPT_SSLKEYTYPE, req.tls.privateKeyType.c_str());
    }
  }
  // One password serves either form: it opens the PFX or the separate private key.
  if (!req.tls.password.empty()) curl_easy_setopt(c, CURLOPT_KEYPASSWD, req.tls.password.c_str());

  struct curl_slist* headers = nullptr;
  for (const auto& h : req.headers) headers = curl_slist_append(headers, h.c_str());
  const bool hasBody = req.method != "GET" && req.method != "HEAD";
  if (hasBody && !req.mimeType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + req.mimeType).c_str());
  // An empty value removes the "Expect: 100-continue" that curl may add to larger uploads, and
  // with it the wait for an interim answer.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // The explicit size lets the body hold NUL bytes. curl does not copy POSTFIELDS, so req.body
    // has to outlive the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    // Changes only the verb; PUT, PATCH or DELETE still send their body the way a POST does.
    if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(c);
  // curl needs the list until the transfer is over; freeing it here, ahead of the throws below,
  // avoids a leak.
  curl_slist_free_all(headers);
  // The handle must not keep pointers into this request's buffers.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  // Tested before the general case, because a stop in onBody reaches this point as an ordinary
  // write error.
  if (capture.tooLong || rc == CURLE_FILESIZE_EXCEEDED) throw HttpError(tooLongText(req.maxBodyBytes));
  if (rc != CURLE_OK) {
    std::string text = errorText[0] ? errorText : curl_easy_strerror(rc);
    throw HttpError(text);
  }
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  response.status = static_cast<int>(code);
  return response;
}

// The "compress" coding: LZW as the Unix compress program writes it (magic
// 1F 9D, 9 to 16-bit codes read least significant bit first, codes kept in
// groups of n_bits bytes so that a change of width or a CLEAR skips to the
// next group).
std::string expandLzw(std::string_view body, std::size_t maxBytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t size = body.size();
  // The caller must have checked for at least three bytes. The third holds the widest code in its
  // low five bits and the block mode flag in its top bit: 0x90 means 16 bits with CLEAR codes.
  const int maxBits = in[2] & 0x1F;
  const bool blockMode = (in[2] & 0x80) != 0;
  if (maxBits < 9 || maxBits > 16) throw HttpError("Conteúdo compactado inválido");
  const long maxMaxCode = 1L << maxBits;
  // A code from 256 up stands for the string of its prefix code followed by its suffix byte; codes
  // below 256 stand for themselves.
  std::vector<std::uint16_t> prefix(static_cast<std::size_t>(maxMaxCode), 0);
  std::vector<unsigned char> suffix(static_cast<std::size_t>(maxMaxCode), 0);
  for (int i = 0; i < 256; ++i) suffix[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  std::vector<unsigned char> stack;
  std::string out;
  int nBits = 9;
  long maxCode = (1L << nBits) - 1;
  // Block mode reserves 256 for CLEAR, so the first code to define is 257.
  long freeEnt = blockMode ? 257 : 256;
  const std::uint64_t totalBits = static_cast<std::uint64_t>(size - 3) * 8;
  std::uint64_t pos = 0, base = 0;  // bit positions after the header; groups start at base
  long oldCode = -1;
  int finChar = 0;
  // Rounds pos up to the end of its group, using the width still in force, so it must run before
  // nBits changes. At 9 bits a group is 72 bits: with base 0, pos 81 moves to 144, while pos 72
  // stays.
  auto align = [&] {
    const std::uint64_t group = static_cast<std::uint64_t>(nBits) * 8;
    const std::uint64_t rel = pos - base;
    if (rel != 0) pos = base + (rel + group - 1) / group * group;
    base = pos;
  };
  while (true) {
    // At 9 bits maxCode is 511, so the width grows once freeEnt reaches 512. At the full width
    // maxCode becomes maxMaxCode, which freeEnt never passes.
    if (freeEnt > maxCode && nBits < maxBits) {
      align();
      ++nBits;
      maxCode = nBits == maxBits ? maxMaxCode : (1L << nBits) - 1;
      continue;
    }
    // Fewer bits than one code are padding, and this is the normal end of the data.
    if (pos + static_cast<std::uint64_t>(nBits) > totalBits) break;
    const std::size_t byte = 3 + static_cast<std::size_t>(pos >> 3);
    // A code of up to 16 bits starting at bit offset 7 at most spans 23 bits, so three bytes are
    // enough. With pos 9, reading starts at byte 4 and shifts by 1.
    std::uint32_t window = in[byte];
    if (byte + 1 < size) window |= static_cast<std::uint32_t>(in[byte + 1]) << 8;
    if (byte + 2 < size) window |= static_cast<std::uint32_t>(in[byte + 2]) << 16;
    long code = static_cast<long>((window >> (pos & 7)) & ((1u << nBits) - 1));
    pos += static_cast<std::uint64_t>(nBits);
    // Nothing is defined yet, so the first code must be a plain byte, and with no string before it
    // no entry is added.
    if (oldCode == -1) {
      if (code >= 256) throw HttpError("Conteúdo compactado inválido");
      finChar = static_cast<int>(code);
      oldCode = code;
      out += static_cast<char>(code);
      if (maxBytes && out.size() > maxBytes) throw HttpError(tooLongText(maxBytes));
      continue;
    }
    if (code == 256 && blockMode) {
      align();
      // Not 257: oldCode survives the CLEAR, so the next code fills slot 256 with an entry that is
      // never used, since 256 reads as CLEAR. Useful entries then start at 257 again.
      freeEnt = 256;
      nBits = 9;
      maxCode = (1L << nBits) - 1;
      continue;
    }
    const long inCode = code;
    stack.clear();
    // The string is the previous one plus its own first byte. In block mode, codes 97 and 257 give
    // "a" and then "aa", because 257 is not in the table yet when it is read.
    if (code >= freeEnt) {  // the code being defined right now (KwKwK)
      if (code > freeEnt) throw HttpError("Conteúdo compactado inválido");
      stack.push_back(static_cast<unsigned char>(finChar));
      code = oldCode;
    }
    // The chain yields bytes last to first, hence the stack and the reversed append. It ends
    // because an entry reachable here points to a lower code than its own.
    while (code >= 256) {
      stack.push_back(suffix[static_cast<std::size_t>(code)]);
      code = prefix[static_cast<std::size_t>(code)];
    }
    finChar = suffix[static_cast<std::size_t>(code)];
    stack.push_back(static_cast<unsigned char>(finChar));
    out.append(stack.rbegin(), stack.rend());
    if (maxBytes && out.size() > maxBytes) throw HttpError(tooLongText(maxBytes));
    // The new entry is the previous string plus the first byte of this one. A full table stays as
    // it is until a CLEAR.
    if (freeEnt < maxMaxCode) {
      prefix[static_cast<std::size_t>(freeEnt)] = static_cast<std::uint16_t>(oldCode);
      suffix[static_cast<std::size_t>(freeEnt)] = static_cast<unsigned char>(finChar);
      ++freeEnt;
    }
    // Keeps the code as read, since the walk above has reduced code to a single byte.
    oldCode = inCode;
  }
  return out;
}

// Picks the format from the bytes, not from the Content-Encoding name. Raw deflate comes last
// because it has no header to recognise. maxBytes limits the expanded size, 0 meaning no limit.
std::string decompressBody(std::string_view body, std::size_t maxBytes) {
  if (body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0x1F && static_cast<unsigned char>(body[1]) == 0x9D)
    return expandLzw(body, maxBytes);
  // True only when the stream reached its proper end, so truncated data counts as a failure. The
  // loop also goes on with no input left while the output buffer comes back full, as inflate may
  // hold more.
  auto inflateWith = [&](int windowBits, std::string& out) -> bool {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    char buf[16384];
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) break;
      out.append(buf, sizeof buf - z.avail_out);
      if (maxBytes && out.size() > maxBytes) {
        inflateEnd(&z);
        throw HttpError(tooLongText(maxBytes));
      }
      // gzip allows several members one after the other
      if (rc == Z_STREAM_END && z.avail_in > 0 && windowBits > 15) {
        if (inflateReset(&z) != Z_OK) break;
        rc = Z_OK;
      }
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return rc == Z_STREAM_END;
  };
  std::string out;
  if (inflateWith(15 + 32, out)) return out;  // gzip or zlib framing
  // The failed attempt may have left partial output behind.
  out.clear();
  if (inflateWith(-15, out)) return out;  // raw deflate, as some servers send it
  throw HttpError("Conteúdo compactado inválido");
}

// A null transport is replaced by a CurlTransport, so send can use transport_ without a check.
HttpClient::HttpClient(std::shared_ptr<HttpTransport> transport)
    : transport_(transport ? std::move(transport) : std::make_shared<CurlTransport>()) {}

// Resets the request and result fields only; proxy, TLS, timeout and size cap stay for the next
// request.
void HttpClient::clear() {
  requestHeaders.clear();
  requestBody.clear();
  mimeType.clear();
  resultCode = 0;
  resultText.clear();
  responseHeaders.clear();
  responseBody.clear();
  redirects = 0;
}

// Scheme, host and port in lower case, or empty without "://". The port is compared as written, so
// a spelled-out default port counts as another origin, which errs towards withholding credentials.
std::string HttpClient::origin(const std::string& url) {
  const std::size_t p = url.find("://");
  if (p == std::string::npos) return {};
  const std::size_t end = url.find_first_of("/?#", p + 3);
  return lower(url.substr(0, end));
}

std::string HttpClient::resolveRedirect(const std::string& current, const std::string& location) {
  const bool absolute = location.rfind("//", 0) == 0 || startsWithNoCase(location, "http://") ||
                        startsWithNoCase(location, "https://") || startsWithNoCase(location, "ftp://") ||
                        (startsWithNoCase(location, "www") && location.find('.') != std::string::npos);
  if (absolute) {
    // A target without a scheme takes over the current one, so it does not leave https.
    if (location.rfind("//", 0) == 0) return lowerScheme(current) + ":" + location;
    if (startsWithNoCase(location, "www")) return lowerScheme(current) + "://" + location;
    return location;
  }
  // A path from the root replaces the whole path; any other is taken relative
  // to the current URL's folder.
  if (!location.empty() && location.front() == '/') {
    const std::size_t p = current.find("://");
    const std::size_t end = p == std::string::npos ? std::string::npos : current.find_first_of("/?#", p + 3);
    return current.substr(0, end) + location;
  }
  // Cuts after the last slash: from a URL ending in /a/b, "c" leads to /a/c.
  const std::size_t slash = current.rfind('/');
  return (slash == std::string::npos ? current + "/" : current.substr(0, slash + 1)) + location;
}

// Checks the headers before anything is sent. Redirects change only the local req, so the caller's
// request fields survive. The result fields are written at the end, so a throw leaves the former
// answer in them, though redirects is already reset.
void HttpClient::send(const std::string& method, const std::string& url) {
  refuseBrokenHeaders(requestHeaders);
  if (mimeType.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw HttpError("Cabeçalho com quebra de linha recusado: Content-Type");
  HttpRequest req;
  req.method = method;
  req.url = url;
  req.headers = requestHeaders;
  req.body = requestBody;
  req.mimeType = mimeType;
  req.timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
  req.maxBodyBytes = maxBodyBytes;
  req.proxy = proxy;
  req.tls = tls;
  // Each hop is compared with the first origin, not with the previous hop.
  const std::string firstOrigin = origin(url);

  redirects = 0;
  HttpResponse r = transport_->perform(req);
  // When the hops run out, the last 3xx becomes the result without an error; so does a redirect
  // with no Location.
  while (isRedirect(r.status) && redirects < kMaxRedirects) {
    std::string location = r.header("Location");
    const std::size_t semi = location.find(';');
    if (semi != std::string::npos) location = location.substr(0, semi);
    location = trim(location);
    if (location.empty()) break;
    const std::string next = resolveRedirect(req.url, location);
    auto refuse = [&](const char* why) {
      throw HttpError(std::string("Redirecionamento recusado (") + why + "): " +
                      (isPrintableAscii(location) ? location : std::string("?")));
    };
    if (lowerScheme(req.url) == "https" && lowerScheme(next) != "https") refuse("de https para http");
    // 303 turns any method into GET, 301 and 302 only a POST, and 307 keeps method and body. This
    // has to precede the origin check: a POST answered by 302 may move to another server as a
    // bodiless GET, whereas one answered by 307 is refused there.
    if (r.status == 303 || ((r.status == 301 || r.status == 302) && req.method == "POST")) {
      req.method = "GET";
      req.body.clear();
    }
    if (origin(next) != firstOrigin) {
      // Another server: what proves who the client is stays with the first one.
      if (!req.body.empty() || (req.method != "GET" && req.method != "HEAD")) refuse("corpo para outro servidor");
      // perform would present the certificate to the new server, so the hop is refused.
      if (req.carriesClientCertificate()) refuse("certificado para outro servidor");
      // Dropped headers stay dropped for later hops, even one that returns to the first origin.
      std::erase_if(req.headers, isCredentialHeader);
    }
    req.url = next;
    ++redirects;
    if (log_) log_(3, "  Redirect: " + std::to_string(redirects) + " -> " + req.url);
    r = transport_->perform(req);
  }

  // perform does not ask curl to decode, so the body is still as the server encoded it.
  const std::string encoding = lower(r.header("Content-Encoding"));
  if (!r.body.empty() && (encoding.find("gzip") != std::string::npos || encoding.find("deflate") != std::string::npos ||
                          encoding.find("compress") != std::string::npos)) {
    if (log_) log_(3, "    Decompress Content");
    r.body = decompressBody(r.body, maxBodyBytes);
  }
  resultCode = r.status;
  resultText = std::move(r.reason);
  responseHeaders = std::move(r.headers);
  responseBody = std::move(r.body);
}

// Falls back to the default unless the whole value is a positive decimal number: "10MB" stops at
// the M, and "0" cannot switch the cap off. The test for '-' is needed because strtoull accepts
// "-1" and wraps it to a huge number.
std::size_t maxResponseBytesSetting() {
  const char* v = std::getenv("TAXPARAMS_PIX_MAX_RESPONSE_BYTES");
  if (v && *v) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (end && *end == '\0' && n > 0 && *v != '-') return static_cast<std::size_t>(n);
  }
  return kDefaultMaxResponseBytes;
}

}  // namespace pix
