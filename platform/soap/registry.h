// The SOAP run time's two registries: port types (TInvokableClassRegistry) and types
// (TRemotableTypeRegistry), with the nine registration operations the binding units call
// and look-ups that read every registration back.
//
// Each registry is one instance per process, created on first use (the type registry with
// the built-in XML schema types) and freed at process exit; nothing is ever unregistered.
// Registrations are kept in the order made and are never checked for repeats (two units may
// register a port type of the same name and identity; both stand). Look-ups by XML name are
// scoped by unit: a name of one unit never resolves in another. Thread: the loading thread
// registers; afterwards the registries are only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/soap/catalogue.h"

namespace soap {

enum InvokeOption : unsigned { ioDocument = 1 };
enum class HeaderMethodType : std::uint8_t { hmtAll, hmtRequest, hmtResponse };
enum class MultiRefOption : std::uint8_t { ocDefault, ocMultiRef, ocNoMultiRef };

// One line of the registration listing: the operation, then its arguments as passed.
struct RegistrationCall {
    std::string operation;
    std::string unit;
    std::vector<std::string> args;
};

// The registries keep their own copies of every text passed to them, in a text arena
// (no allocation per text; texts live as long as the registry).
class TextArena {
public:
    std::string_view copy(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0, size_ = 0;
    std::string_view last_;
};

class TInvokableClassRegistry {
public:
    struct Interface {
        const PortTypeDef* port;
        std::string_view ns, wsdlEncoding, documentation, extName;
        std::string_view defaultSoapAction;
        bool hasDefaultSoapAction = false;
        unsigned invokeOptions = 0;
    };
    struct MethodInfo {
        const PortTypeDef* port;
        std::string_view internalName, externalName, returnName;
        int xmlOptions;
    };
    struct ParamInfo {
        const PortTypeDef* port;
        std::string_view methodName, internalName, externalName, attributes;
        int xmlOptions;
    };
    struct HeaderInfo {
        const PortTypeDef* port;
        const ClassDef* cls;
        std::string_view name, ns;
        HeaderMethodType methodType;
        bool required;
    };

    void RegisterInterface(const PortTypeDef& port, std::string_view ns, std::string_view wsdlEncoding,
                           std::string_view documentation = {}, std::string_view extName = {});
    void RegisterDefaultSOAPAction(const PortTypeDef& port, std::string_view defSoapAction);
    void RegisterInvokeOptions(const PortTypeDef& port, unsigned options);
    void RegisterMethodInfo(const PortTypeDef& port, std::string_view internalName, std::string_view externalName,
                            std::string_view returnName, int xmlOptions);
    void RegisterParamInfo(const PortTypeDef& port, std::string_view methodName, std::string_view internalParamName,
                           std::string_view externalParamName, std::string_view attributes, int xmlOptions);
    void RegisterHeaderClass(const PortTypeDef& port, const ClassDef& header, std::string_view headerName,
                             std::string_view headerNamespace, HeaderMethodType methodType = HeaderMethodType::hmtAll,
                             bool required = false);

    // Look-ups (null when not registered).
    const Interface* interfaceOf(const PortTypeDef& port) const;
    const Interface* findInterface(std::string_view unit, std::string_view portType) const;
    std::vector<const Interface*> interfacesNamed(std::string_view portType) const;
    const MethodInfo* methodInfo(const PortTypeDef& port, std::string_view method) const;
    std::vector<const ParamInfo*> paramInfos(const PortTypeDef& port, std::string_view method) const;
    const ParamInfo* paramInfo(const PortTypeDef& port, std::string_view method, std::string_view param) const;
    const HeaderInfo* headerOf(const PortTypeDef& port) const;
    std::size_t interfaceCount() const { return interfaces_.size(); }
    std::size_t methodInfoCount() const { return methods_.size(); }
    std::size_t paramInfoCount() const { return params_.size(); }

private:
    friend class RegistrationLog;
    TextArena texts_;
    std::vector<Interface> interfaces_;
    std::unordered_map<const PortTypeDef*, std::size_t> byPort_;
    std::vector<MethodInfo> methods_;
    std::vector<ParamInfo> params_;
    std::vector<HeaderInfo> headers_;
};

class TRemotableTypeRegistry {
public:
    struct Entry {
        const TypeInfo* type;  // a ClassDef for classes
        std::string_view uri, name, extName;
        bool isClass = false;
        bool isScalar = false;
        MultiRefOption multiRef = MultiRefOption::ocDefault;
        std::string_view xmlName() const { return extName.empty() ? name : extName; }
    };
    struct ExternalPropName {
        const ClassDef* cls;
        std::string_view internalName, externalName;
    };

    TRemotableTypeRegistry();  // with the built-in XML schema types

    void RegisterXSClass(const ClassDef& cls, std::string_view uri, std::string_view name,
                         std::string_view extName = {}, bool isScalar = false,
                         MultiRefOption multiRef = MultiRefOption::ocDefault);
    void RegisterXSInfo(const TypeInfo& type, std::string_view uri, std::string_view name, std::string_view extName = {});
    void RegisterExternalPropName(const ClassDef& cls, std::string_view internalName, std::string_view externalName);

    const Entry* entryOf(const TypeInfo& type) const;
    // Types of `unit` registered under an XML name and namespace, in registration order (an
    // element and type pair gives two).
    std::vector<const Entry*> findByXml(const UnitDef& unit, std::string_view ns, std::string_view xmlName) const;
    const Entry* findBuiltin(std::string_view xmlName) const;  // xsd types
    const ExternalPropName* externalPropName(const ClassDef& cls, std::string_view member) const;
    std::size_t classCount() const { return classCount_; }

private:
    friend class RegistrationLog;
    struct XmlKey {
        const UnitDef* unit;
        std::string_view ns, name;
        bool operator==(const XmlKey&) const = default;
    };
    struct XmlKeyHash {
        std::size_t operator()(const XmlKey& k) const;
    };
    void add(const TypeInfo& type, std::string_view uri, std::string_view name, std::string_view extName, bool isClass,
             bool isScalar, MultiRefOption multiRef);
    void index() const;  // look-up tables are built on first use, not while loading
    TextArena texts_;
    std::vector<Entry> entries_;
    std::size_t builtinCount_ = 0;
    std::size_t classCount_ = 0;
    mutable std::size_t indexed_ = 0;
    mutable std::unordered_map<const TypeInfo*, std::size_t> byType_;
    mutable std::unordered_map<XmlKey, std::vector<std::size_t>, XmlKeyHash> byXml_;
    std::vector<ExternalPropName> extProps_;
};

TInvokableClassRegistry& invokableRegistry();
TRemotableTypeRegistry& remotableRegistry();

// Every registration call made by binding units, in the order made.
std::vector<RegistrationCall> registrationCalls();
std::size_t registrationCallCount();

// Attribute texts of the registrations.
std::string returnNameAttribute(std::string_view name);
std::string namespaceAttribute(std::string_view uri, std::string_view itemName = {});  // either part may be empty
std::string arrayItemNameAttribute(std::string_view name);

// The unit's initialisation: registers its port types, operations, header and types, once
// per load (a second call while the counter is set registers nothing). Returns whether it
// registered. `finalizeUnit` restores the counter and unregisters nothing.
bool registerUnit(const UnitDef& unit);
void finalizeUnit(const UnitDef& unit);

}  // namespace soap
