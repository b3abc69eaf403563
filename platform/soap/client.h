// A generic call of an operation of a registered port type over HTTP (libcurl).
//
// SOAP port types: the request envelope is POSTed as text/xml in the port type's WSDL
// encoding with the registered SOAP action (the template with the operation's name put in;
// `SOAPAction: ""` when the port type has none). HTTP GET/POST port types: the arguments
// travel as URL-encoded text (query string or form) to <endpoint>/<operation>, and the
// answer document's root element is the result.
//
// The endpoint is CallOptions::endpoint, else the setting TAXPARAMS_SOAP_ENDPOINT_<PORT>.
// Only http and https are spoken; redirects are not followed; TLS peers are verified.
// Synchronous, with the time-out of the options or the setting (no call runs unbounded), and
// an answer no longer than the size cap of the options or the setting (16 MiB by default).
// Failures: std::invalid_argument (unknown operation, arguments not fitting), soap::Fault
// (the service's SOAP fault), soap::HttpError (another HTTP status), std::runtime_error
// (no endpoint, transport failure, time-out or an answer over the size cap), soap::EnvelopeError
// (unreadable answer, or one whose references, depth or size the reader refuses).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/soap/envelope.h"

namespace soap {

struct CallOptions {
    std::string endpoint;               // empty: the endpoint setting of the port type
    long timeoutMs = 0;                 // 0: the time-out setting
    std::size_t maxResponseBytes = 0;   // 0: the size-cap setting; a longer answer fails
    const DataObject* header = nullptr; // sent with port types that have a header class
};

class HttpError : public std::runtime_error {
public:
    HttpError(long status, std::string body)
        : std::runtime_error("HTTP status " + std::to_string(status)), status_(status), body_(std::move(body)) {}
    long status() const { return status_; }
    const std::string& body() const { return body_; }

private:
    long status_;
    std::string body_;
};

Response call(const PortTypeDef& port, std::string_view operation, const std::vector<Value>& args,
              const CallOptions& options = {});

}  // namespace soap
