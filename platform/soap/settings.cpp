/*
 * Looks settings up in the process environment on each call, so a changed variable takes effect at
 * the next one. A number that doesn't parse is dropped silently in favour of the default, while an
 * unknown namespace key throws.
 */
#include "platform/soap/settings.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace soap {
namespace {

std::optional<std::string> env(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* v = std::getenv(name.c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

struct Default {
    std::string_view key, uri;
};
constexpr Default kDefaults[] = {
    {"dotnet", "http://tempuri.org/"},
    {"datacontract", "http://schemas.datacontract.org/2004/07/"},
    {"arrays", "http://schemas.microsoft.com/2003/10/Serialization/Arrays"},
    {"message", "http://schemas.microsoft.com/Message"},
    {"ravex", "http://tempuri.org/sivirafull/Service.asmx"},
    {"safetrace", "http://tempuri.org/"},
    {"pamcard", "http://tempuri.org"},
};

}  // namespace

// The key must match kDefaults exactly, in lower case, before the environment is consulted, so a
// variable can override a listed key but not add one.
std::string namespaceSetting(std::string_view key) {
    for (const auto& d : kDefaults) {
        if (d.key == key) {
            if (auto v = env("TAXPARAMS_SOAP_NS_" + std::string(key))) return *v;
            return std::string(d.uri);
        }
    }
    throw std::invalid_argument("unknown SOAP namespace setting: " + std::string(key));
}

std::optional<std::string> endpointSetting(std::string_view portType) {
    return env("TAXPARAMS_SOAP_ENDPOINT_" + std::string(portType));
}

long timeoutSetting() {
    if (auto v = env("TAXPARAMS_SOAP_TIMEOUT_MS")) {
        char* end = nullptr;
        long ms = std::strtol(v->c_str(), &end, 10);
        // The whole text must be a number above zero: "5000" gives 5000, while "5s" stops at the s
        // and yields 30000.
        if (end && *end == '\0' && ms > 0) return ms;
    }
    return 30000;
}

std::size_t maxResponseBytesSetting() {
    if (auto v = env("TAXPARAMS_SOAP_MAX_RESPONSE_BYTES")) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(v->c_str(), &end, 10);
        // strtoull accepts a minus sign and wraps, turning "-1" into a huge cap, hence the test of
        // the first character.
        if (end && *end == '\0' && n > 0 && (*v)[0] != '-') return static_cast<std::size_t>(n);
    }
    return kDefaultMaxResponseBytes;
}

}  // namespace soap
