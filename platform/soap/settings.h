// Settings of the SOAP run time, read from the environment (no file, no cache beyond what
// callers keep):
//   TAXPARAMS_SOAP_NS_<KEY>         a namespace URI that the contracts name only by path
//                                   (keys and .NET defaults listed in catalogue.h)
//   TAXPARAMS_SOAP_ENDPOINT_<PORT>  the endpoint address of a port type (e.g.
//                                   TAXPARAMS_SOAP_ENDPOINT_ICARGAS); no default
//   TAXPARAMS_SOAP_TIMEOUT_MS       time-out of one call in milliseconds (default 30000)
//   TAXPARAMS_SOAP_MAX_RESPONSE_BYTES  size cap of an answer in bytes (default 16 MiB)
// Keys are upper-cased; an empty variable counts as unset.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace soap {

std::string namespaceSetting(std::string_view key);  // throws std::invalid_argument for an unknown key
std::optional<std::string> endpointSetting(std::string_view portType);
long timeoutSetting();
std::size_t maxResponseBytesSetting();
constexpr std::size_t kDefaultMaxResponseBytes = 16u << 20;

}  // namespace soap
