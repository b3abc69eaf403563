/*
 * Performs one blocking HTTP call for an operation of a port type and returns the decoded
 * response. The port's style decides the route: Document and Rpc post an XML envelope, while
 * HttpGet and HttpPost send form-encoded text to a URL ending in the operation's name. Arguments
 * and endpoint are settled before libcurl is started, so a wrong call fails without traffic. The
 * answer is gathered in memory up to a byte limit, then the status decides between decoding it and
 * throwing.
 */
#include "platform/soap/client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/soap/settings.h"

namespace soap {
namespace {

// Concurrent first calls wait here until the one initialisation has finished.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Answer {
    std::string text;
    std::size_t max;
    bool tooLong = false;
};

// Returning fewer bytes than were offered makes libcurl abort; tooLong lets call() tell this from
// a network error. With max 10 and 8 bytes held, a chunk of 2 is kept, while one of 3 ends the
// transfer and leaves the 8.
size_t collect(char* data, size_t size, size_t n, void* out) {
    auto* a = static_cast<Answer*>(out);
    if (a->text.size() + size * n > a->max) {
        a->tooLong = true;
        return 0;  // ends the transfer
    }
    a->text.append(data, size * n);
    return size * n;
}

// Frees the handle and the header list on every exit from call(), exceptions included. libcurl
// does not copy the list, so it has to live until the transfer is over.
struct Easy {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Easy() {
        curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
    void header(const std::string& line) { headers = curl_slist_append(headers, line.c_str()); }
};

// The escaped buffer belongs to libcurl and must go back through curl_free. An empty string stays
// empty.
std::string escape(CURL* h, const std::string& s) {
    char* e = curl_easy_escape(h, s.c_str(), static_cast<int>(s.size()));
    if (!e) throw std::runtime_error("cannot encode an argument");
    std::string out(e);
    curl_free(e);
    return out;
}

// Indexes args by parameter, so the caller must have checked the count, as call() does. Values "1
// 2" for a and "x&y" for b give "a=1%202&b=x%26y"; no parameters give an empty string.
std::string formOf(CURL* h, const OperationDef& op, const std::vector<Value>& args) {
    std::string out;
    for (std::uint16_t k = 0; k < op.paramCount; ++k) {
        if (args[k].tag != Value::Tag::Text) throw std::invalid_argument(std::string(op.params[k].name) + ": text expected");
        if (!out.empty()) out += '&';
        out += escape(h, op.params[k].name) + "=" + escape(h, args[k].text);
    }
    return out;
}

}  // namespace

Response call(const PortTypeDef& port, std::string_view operation, const std::vector<Value>& args, const CallOptions& options) {
    const OperationDef* op = findOperation(port, operation);
    if (!op) throw std::invalid_argument(std::string(port.name) + " has no operation " + std::string(operation));
    if (args.size() != op->paramCount)
        throw std::invalid_argument(std::string(op->name) + " takes " + std::to_string(op->paramCount) + " arguments");
    std::string endpoint = options.endpoint;
    // An endpoint in the options wins over the one configured under the port's name.
    if (endpoint.empty()) {
        auto e = endpointSetting(port.name);
        if (!e) throw std::runtime_error(std::string("no endpoint configured for ") + port.name);
        endpoint = *e;
    }
    globalInit();
    Easy c;
    if (!c.h) throw std::runtime_error("cannot start an HTTP call");
    const bool soapStyle = port.style == Style::Document || port.style == Style::Rpc;
    const char* charset = port.encoding && *port.encoding ? port.encoding : "utf-8";
    // Both strings are declared at this level because libcurl keeps only a pointer to the POST
    // body, which must remain unchanged until curl_easy_perform returns.
    std::string body, url = endpoint;
    if (soapStyle) {
        body = writeRequest(port, *op, args, options.header);
        c.header(std::string("Content-Type: text/xml; charset=") + charset);
        c.header("SOAPAction: \"" + soapActionFor(port, *op) + "\"");
        curl_easy_setopt(c.h, CURLOPT_POST, 1L);
    } else {
        // An endpoint ending in "Svc" or "Svc/" becomes "Svc/Add" for operation Add, and a GET
        // with a=1 asks for "Svc/Add?a=1".
        if (!url.empty() && url.back() != '/') url += '/';
        url += op->name;
        std::string form = formOf(c.h, *op, args);
        if (port.style == Style::HttpGet) {
            if (!form.empty()) url += "?" + form;
            curl_easy_setopt(c.h, CURLOPT_HTTPGET, 1L);
        } else {
            body = std::move(form);
            c.header("Content-Type: application/x-www-form-urlencoded");
            curl_easy_setopt(c.h, CURLOPT_POST, 1L);
        }
    }
    // A header name with no value removes the header, so libcurl does not pause before a larger
    // body to wait for a 100 Continue.
    c.header("Expect:");
    Answer received{{}, options.maxResponseBytes > 0 ? options.maxResponseBytes : maxResponseBytesSetting()};
    std::string& answer = received.text;
    char error[CURL_ERROR_SIZE] = {0};
    const long timeout = options.timeoutMs > 0 ? options.timeoutMs : timeoutSetting();
    curl_easy_setopt(c.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed; its 3xx status ends as an HttpError below.
    curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    // This limit covers the whole transfer, connecting included.
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &received);
    // Refuses an answer whose announced length is over the limit before its body is read; collect
    // catches those that announce none.
    curl_easy_setopt(c.h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(received.max));
    // Skipped for GET because setting POSTFIELDS would turn the request into a POST. The explicit
    // size lets a body contain zero bytes.
    if (port.style != Style::HttpGet) {
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    CURLcode rc = curl_easy_perform(c.h);
    // Tested before the general failure, since an abort by collect also leaves rc as an error.
    if (received.tooLong || rc == CURLE_FILESIZE_EXCEEDED)
        throw std::runtime_error(std::string(op->name) + ": resposta maior que o limite de " + std::to_string(received.max) +
                                 " bytes (TAXPARAMS_SOAP_MAX_RESPONSE_BYTES)");
    if (rc != CURLE_OK)
        throw std::runtime_error(std::string(op->name) + ": HTTP call failed: " + (*error ? error : curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
    // SOAP 1.1 sends faults with status 500, so such an answer is decoded when it mentions
    // "Fault"; a 500 without that word becomes an HttpError with the body.
    if (soapStyle && (status == 200 || (status == 500 && answer.find("Fault") != std::string::npos)))
        return readResponse(port, *op, answer);  // a fault is thrown from here
    if (status < 200 || status > 299) throw HttpError(status, answer);
    // SOAP answers get here with a 2xx status other than 200, such as 202.
    return soapStyle ? readResponse(port, *op, answer) : readPlainResponse(*op, answer);
}

}  // namespace soap
