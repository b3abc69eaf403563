// SOAP 1.1 envelopes driven only by the catalogues and the registries.
//
// Document style (literal): an element per value, named and qualified as registered: a data
// object's members in declaration order (base members first), each in the namespace of
// the class that declares it (unqualified members in none); an array as a wrapper element
// with one item element per element (named by its item name, else by the item type's XML
// name) in the array type's namespace, except an unbounded member, whose items repeat
// under the member's own name; a byte array as base64 text; an XML-document member as the
// document's own element. An optional member is written only when stored; a stored or
// required null object or array is written as xsi:nil="true" when nillable and left out
// otherwise; a null array item is a nil item.
// RPC style (SOAP encoding): unqualified elements typed with xsi:type, arrays as
// SOAP-ENC:Array with "item" elements, the operation element in the interface namespace
// with the encoding style on it.
// The XML declaration and the bytes follow the port type's WSDL encoding ("utf-8",
// "UTF-8" or "ISO-8859-1"; UTF-8 when none). Readers match elements by local name, accept
// any prefix, follow SOAP-encoded references (href="#id" to an element of the body with
// that id), and turn a SOAP fault into soap::Fault.
//
// Ownership: readers return new objects that the caller owns (free with freeValue or the
// holders below).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/soap/catalogue.h"
#include "platform/soap/object.h"

namespace soap {

constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";

class Fault : public std::runtime_error {
public:
    Fault(std::string code, std::string text, std::string detail)
        : std::runtime_error(text), code_(std::move(code)), detail_(std::move(detail)) {}
    const std::string& code() const { return code_; }
    const std::string& detail() const { return detail_; }

private:
    std::string code_, detail_;
};

// Malformed or unexpected XML (the message says what and where).
class EnvelopeError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A unit is RPC when its port types are; its data objects are then written SOAP-encoded.
bool isRpcUnit(const UnitDef& unit);

// A data object alone in a body: the element named by its class's XML name in its namespace.
std::string writeObjectEnvelope(const DataObject& object);
std::unique_ptr<DataObject> readObjectEnvelope(std::string_view xml, const ClassDef& cls);

// A request of an operation: one value per parameter in order (output parameters are not
// sent; their slots may be null). `header` is sent for port types with a header class.
std::string writeRequest(const PortTypeDef& port, const OperationDef& op, const std::vector<Value>& args,
                         const DataObject* header = nullptr);

// A response: the result (null when the operation has none) and the in-out and output
// parameters (null slots for the others). Owns the objects it holds.
struct Response {
    const OperationDef* op = nullptr;
    Value result;
    std::vector<Value> outs;
    Response() = default;
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();
    Value takeResult();  // hands the result to the caller
};
Response readResponse(const PortTypeDef& port, const OperationDef& op, std::string_view xml);

// The result of an HTTP GET/POST port type: the answer document's root element.
Response readPlainResponse(const OperationDef& op, std::string_view xml);

// The SOAP action of an operation as registered for its port type ("" when none).
std::string soapActionFor(const PortTypeDef& port, const OperationDef& op);

}  // namespace soap
