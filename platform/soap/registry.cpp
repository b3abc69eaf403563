/*
 * Records what binding units declare about their port types and types, and answers look-ups on it.
 * registerUnit walks a unit's catalogue on its first initialisation and feeds two process-wide
 * registries, which copy the texts into arenas and append one record per item. Each public
 * registration also adds an operation and a record position to one shared call log, from which
 * RegistrationLog rebuilds the calls in order. An interface must be registered before its SOAP
 * action or invoke options. Type look-ups use an index that is brought up to date on demand; most
 * others scan the records.
 */
#include "platform/soap/registry.h"

#include <cstring>
#include <memory>

namespace soap {
namespace {

enum class Op : std::uint8_t {
    RegisterInterface, RegisterDefaultSOAPAction, RegisterInvokeOptions, RegisterMethodInfo, RegisterParamInfo,
    RegisterHeaderClass, RegisterXSClass, RegisterXSInfo, RegisterExternalPropName,
};

// index is a position in the record list that belongs to op, for example interfaces_ for
// RegisterInterface. Removing or reordering records would make older log entries point at the
// wrong ones, so those lists may only grow.
struct LogRef {
    Op op;
    std::uint32_t index;
};

std::vector<LogRef>& callLog() {
    // A local static is built on first use, so registration works even from another source file's
    // static initialiser.
    static std::vector<LogRef> log;
    return log;
}

void logCall(Op op, std::size_t index) { callLog().push_back({op, static_cast<std::uint32_t>(index)}); }

constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema";

}  // namespace

// Returns a view of a private copy, so callers may pass temporary strings. Growth adds a block and
// leaves earlier blocks where they are, which keeps the views already given out valid.
std::string_view TextArena::copy(std::string_view text) {
    if (text.empty()) return {};
    // Only the latest text is compared, which is cheap; the same text coming back after a
    // different one is stored again.
    if (text == last_) return last_;  // namespaces repeat in runs
    // What is left of the old block is given up when the text does not fit. A new block holds
    // 65536 characters, or exactly the text's length if that is more: a text of 70000 gets a block
    // of 70000 and fills it.
    if (size_ - used_ < text.size()) {
        size_ = std::max<std::size_t>(64 * 1024, text.size());
        blocks_.emplace_back(new char[size_]);
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    last_ = std::string_view(at, text.size());
    return last_;
}

// ---- TInvokableClassRegistry --------------------------------------------------------

void TInvokableClassRegistry::RegisterInterface(const PortTypeDef& port, std::string_view ns, std::string_view wsdlEncoding,
                                                std::string_view documentation, std::string_view extName) {
    Interface entry{&port, texts_.copy(ns), texts_.copy(wsdlEncoding), texts_.copy(documentation), texts_.copy(extName), {}, false, 0};
    interfaces_.push_back(std::move(entry));
    // Registering the same port again adds a second record and points the map at it, so look-ups
    // by port see the newest one.
    byPort_[&port] = interfaces_.size() - 1;
    logCall(Op::RegisterInterface, interfaces_.size() - 1);
}

void TInvokableClassRegistry::RegisterDefaultSOAPAction(const PortTypeDef& port, std::string_view defSoapAction) {
    auto it = byPort_.find(&port);
    // Without the interface's record there is nowhere to keep the action, so calling in the wrong
    // order is an error and not ignored.
    if (it == byPort_.end()) throw std::logic_error(std::string("port type not registered: ") + port.name);
    interfaces_[it->second].defaultSoapAction = texts_.copy(defSoapAction);
    // The flag tells an action registered as empty from one never registered, which the text alone
    // cannot show.
    interfaces_[it->second].hasDefaultSoapAction = true;
    logCall(Op::RegisterDefaultSOAPAction, it->second);
}

void TInvokableClassRegistry::RegisterInvokeOptions(const PortTypeDef& port, unsigned options) {
    auto it = byPort_.find(&port);
    if (it == byPort_.end()) throw std::logic_error(std::string("port type not registered: ") + port.name);
    // Options accumulate over calls: a later call can add bits but cannot clear them.
    interfaces_[it->second].invokeOptions |= options;
    logCall(Op::RegisterInvokeOptions, it->second);
}

void TInvokableClassRegistry::RegisterMethodInfo(const PortTypeDef& port, std::string_view internalName,
                                                 std::string_view externalName, std::string_view returnName, int xmlOptions) {
    // The port is not looked up first, so unlike the SOAP action this does not depend on
    // RegisterInterface having run.
    methods_.push_back({&port, texts_.copy(internalName), texts_.copy(externalName), texts_.copy(returnName), xmlOptions});
    logCall(Op::RegisterMethodInfo, methods_.size() - 1);
}

void TInvokableClassRegistry::RegisterParamInfo(const PortTypeDef& port, std::string_view methodName,
                                                std::string_view internalParamName, std::string_view externalParamName,
                                                std::string_view attributes, int xmlOptions) {
    // A record is tied to its method by port address and method name alone. registerUnit also
    // stores an operation's result this way, under its return name.
    params_.push_back({&port, texts_.copy(methodName), texts_.copy(internalParamName), texts_.copy(externalParamName),
                       texts_.copy(attributes), xmlOptions});
    logCall(Op::RegisterParamInfo, params_.size() - 1);
}

void TInvokableClassRegistry::RegisterHeaderClass(const PortTypeDef& port, const ClassDef& header,
                                                  std::string_view headerName, std::string_view headerNamespace,
                                                  HeaderMethodType methodType, bool required) {
    headers_.push_back({&port, &header, texts_.copy(headerName), texts_.copy(headerNamespace), methodType, required});
    logCall(Op::RegisterHeaderClass, headers_.size() - 1);
}

// Matches the descriptor's address, not its name. Null means that the port type was not
// registered.
const TInvokableClassRegistry::Interface* TInvokableClassRegistry::interfaceOf(const PortTypeDef& port) const {
    auto it = byPort_.find(&port);
    return it == byPort_.end() ? nullptr : &interfaces_[it->second];
}

// The unit is part of the search because two units may have port types of the same name. The first
// registration wins.
const TInvokableClassRegistry::Interface* TInvokableClassRegistry::findInterface(std::string_view unit,
                                                                                 std::string_view portType) const {
    for (const auto& i : interfaces_)
        if (i.port->name == portType && i.port->unit->name == unit) return &i;
    return nullptr;
}

// Collects the matches from all units in registration order; an unknown name gives an empty list.
std::vector<const TInvokableClassRegistry::Interface*> TInvokableClassRegistry::interfacesNamed(std::string_view portType) const {
    std::vector<const Interface*> out;
    for (const auto& i : interfaces_)
        if (i.port->name == portType) out.push_back(&i);
    return out;
}

// The first record with this port and name wins. Null also covers operations that registerUnit
// passes over because of negative options.
const TInvokableClassRegistry::MethodInfo* TInvokableClassRegistry::methodInfo(const PortTypeDef& port,
                                                                               std::string_view method) const {
    for (const auto& m : methods_)
        if (m.port == &port && m.internalName == method) return &m;
    return nullptr;
}

// Keeps registration order, so after registerUnit the parameters come in declaration order with
// the result, if registered, at the end.
std::vector<const TInvokableClassRegistry::ParamInfo*> TInvokableClassRegistry::paramInfos(const PortTypeDef& port,
                                                                                          std::string_view method) const {
    std::vector<const ParamInfo*> out;
    for (const auto& p : params_)
        if (p.port == &port && p.methodName == method) out.push_back(&p);
    return out;
}

// To find the attributes of an operation's result, pass its return name as param.
const TInvokableClassRegistry::ParamInfo* TInvokableClassRegistry::paramInfo(const PortTypeDef& port, std::string_view method,
                                                                             std::string_view param) const {
    for (const auto& p : params_)
        if (p.port == &port && p.methodName == method && p.internalName == param) return &p;
    return nullptr;
}

const TInvokableClassRegistry::HeaderInfo* TInvokableClassRegistry::headerOf(const PortTypeDef& port) const {
    for (const auto& h : headers_)
        if (h.port == &port) return &h;
    return nullptr;
}

// ---- TRemotableTypeRegistry ---------------------------------------------------------

TRemotableTypeRegistry::TRemotableTypeRegistry() {
    // The built-in types go in first through add, which writes no log entry, so they do not show
    // up in the list of registration calls.
    entries_.reserve(2048);
    for (const TypeInfo* t : {&builtin::String, &builtin::Integer, &builtin::SmallInt, &builtin::Byte, &builtin::Int64,
                              &builtin::Boolean, &builtin::Double, &builtin::Decimal, &builtin::DateTime, &builtin::Variant})
        add(*t, kXsd, t->xmlName, {}, false, true, MultiRefOption::ocDefault);
    // The first builtinCount_ entries, 10 here, are the built-in types. findBuiltin relies on
    // that, so nothing may be inserted before them.
    builtinCount_ = entries_.size();
}

// Mixes all three parts of the key, and the shifts make the result depend on their order, so
// swapping namespace and name normally gives another hash.
std::size_t TRemotableTypeRegistry::XmlKeyHash::operator()(const XmlKey& k) const {
    std::size_t h = std::hash<const void*>()(k.unit);
    h ^= std::hash<std::string_view>()(k.ns) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::string_view>()(k.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

void TRemotableTypeRegistry::add(const TypeInfo& type, std::string_view uri, std::string_view name, std::string_view extName,
                                 bool isClass, bool isScalar, MultiRefOption multiRef) {
    // The arena copies let callers pass strings that end with the call. The maps are left alone
    // here and catch up in index().
    entries_.push_back({&type, texts_.copy(uri), texts_.copy(name), texts_.copy(extName), isClass, isScalar, multiRef});
}

// indexed_ counts the entries already in the maps, so each look-up handles only those added since
// the last one. With 12 entries and indexed_ at 10, entries 10 and 11 are added; the next call
// does nothing.
void TRemotableTypeRegistry::index() const {
    for (; indexed_ < entries_.size(); ++indexed_) {
        const Entry& e = entries_[indexed_];
        // Assignment lets the latest registration of a type replace the earlier one, while the map
        // by XML name below keeps them all.
        byType_[e.type] = indexed_;
        byXml_[XmlKey{e.type->unit, e.uri, e.xmlName()}].push_back(indexed_);
    }
}

// Differs from RegisterXSInfo in marking the entry as a class and counting it in classCount_.
void TRemotableTypeRegistry::RegisterXSClass(const ClassDef& cls, std::string_view uri, std::string_view name,
                                             std::string_view extName, bool isScalar, MultiRefOption multiRef) {
    add(cls, uri, name, extName, true, isScalar, multiRef);
    ++classCount_;
    logCall(Op::RegisterXSClass, entries_.size() - 1);
}

void TRemotableTypeRegistry::RegisterXSInfo(const TypeInfo& type, std::string_view uri, std::string_view name,
                                            std::string_view extName) {
    add(type, uri, name, extName, false, false, MultiRefOption::ocDefault);
    logCall(Op::RegisterXSInfo, entries_.size() - 1);
}

// Stored under the class given, which registerUnit makes the declaring class.
void TRemotableTypeRegistry::RegisterExternalPropName(const ClassDef& cls, std::string_view internalName,
                                                      std::string_view externalName) {
    extProps_.push_back({&cls, texts_.copy(internalName), texts_.copy(externalName)});
    logCall(Op::RegisterExternalPropName, extProps_.size() - 1);
}

// The index must be current before the search, or a type registered since the last look-up would
// be missed.
const TRemotableTypeRegistry::Entry* TRemotableTypeRegistry::entryOf(const TypeInfo& type) const {
    index();
    auto it = byType_.find(&type);
    return it == byType_.end() ? nullptr : &entries_[it->second];
}

// The unit is part of the key, so equal XML names in different units stay apart. Within a unit
// several entries can share a namespace and name, and all are returned in registration order.
std::vector<const TRemotableTypeRegistry::Entry*> TRemotableTypeRegistry::findByXml(const UnitDef& unit, std::string_view ns,
                                                                                    std::string_view xmlName) const {
    index();
    std::vector<const Entry*> out;
    auto it = byXml_.find(XmlKey{&unit, ns, xmlName});
    if (it != byXml_.end())
        for (std::size_t k : it->second) out.push_back(&entries_[k]);
    return out;
}

const TRemotableTypeRegistry::Entry* TRemotableTypeRegistry::findBuiltin(std::string_view xmlName) const {
    // Built-in entries hold their XML name in name, so that field is the one to compare. The first
    // match in the constructor's order is returned.
    for (std::size_t k = 0; k < builtinCount_; ++k)
        if (entries_[k].name == xmlName) return &entries_[k];
    return nullptr;
}

// Looks at this exact class and does not climb to its bases, so an inherited member has to be
// asked for with the class that declares it.
const TRemotableTypeRegistry::ExternalPropName* TRemotableTypeRegistry::externalPropName(const ClassDef& cls,
                                                                                         std::string_view member) const {
    for (const auto& p : extProps_)
        if (p.cls == &cls && p.internalName == member) return &p;
    return nullptr;
}

// ---- instances and the listing --------------------------------------------------------

TInvokableClassRegistry& invokableRegistry() {
    // Created by the first call and then shared by the whole process.
    static std::unique_ptr<TInvokableClassRegistry> instance(new TInvokableClassRegistry);
    return *instance;
}

TRemotableTypeRegistry& remotableRegistry() {
    static std::unique_ptr<TRemotableTypeRegistry> instance(new TRemotableTypeRegistry);
    return *instance;
}

// Turns the log back into readable calls by fetching each record at its logged position. The
// values are those held now, not those at the time of the call: if a port's SOAP action is
// registered twice, both lines show the second one.
class RegistrationLog {
public:
    static std::vector<RegistrationCall> calls() {
        // Copies the views into strings, so the returned list does not depend on the arenas.
        auto v = [](std::initializer_list<std::string_view> xs) {
            std::vector<std::string> out;
            for (auto x : xs) out.emplace_back(x);
            return out;
        };
        const auto& inv = invokableRegistry();
        const auto& rem = remotableRegistry();
        std::vector<RegistrationCall> out;
        out.reserve(callLog().size());
        for (const LogRef& r : callLog()) {
            RegistrationCall c;
            switch (r.op) {
                case Op::RegisterInterface: {
                    const auto& i = inv.interfaces_[r.index];
                    c = {"RegisterInterface", i.port->unit->name, v({i.port->name, i.port->guid, i.ns, i.wsdlEncoding, i.documentation, i.extName})};
                    break;
                }
                case Op::RegisterDefaultSOAPAction: {
                    const auto& i = inv.interfaces_[r.index];
                    c = {"RegisterDefaultSOAPAction", i.port->unit->name, v({i.port->name, i.defaultSoapAction})};
                    break;
                }
                case Op::RegisterInvokeOptions: {
                    const auto& i = inv.interfaces_[r.index];
                    // The option is written as fixed text that matches what registerUnit passes,
                    // not read from invokeOptions. The same goes for "hmtAll" and "ocDefault"
                    // below, so registering with other options means changing these cases too.
                    c = {"RegisterInvokeOptions", i.port->unit->name, v({i.port->name, "ioDocument"})};
                    break;
                }
                case Op::RegisterMethodInfo: {
                    const auto& m = inv.methods_[r.index];
                    c = {"RegisterMethodInfo", m.port->unit->name,
                         v({m.port->name, m.internalName, m.externalName, m.returnName, std::to_string(m.xmlOptions)})};
                    break;
                }
                case Op::RegisterParamInfo: {
                    const auto& p = inv.params_[r.index];
                    c = {"RegisterParamInfo", p.port->unit->name,
                         v({p.port->name, p.methodName, p.internalName, p.externalName, p.attributes, std::to_string(p.xmlOptions)})};
                    break;
                }
                case Op::RegisterHeaderClass: {
                    const auto& h = inv.headers_[r.index];
                    c = {"RegisterHeaderClass", h.port->unit->name,
                         v({h.port->name, h.cls->name, h.name, h.ns, "hmtAll", h.required ? "true" : "false"})};
                    break;
                }
                case Op::RegisterXSClass: {
                    // The logged position already counts the built-in entries at the front, so it
                    // needs no offset.
                    const auto& e = rem.entries_[r.index];
                    c = {"RegisterXSClass", e.type->unit->name,
                         v({e.type->name, e.uri, e.name, e.extName, e.isScalar ? "true" : "false", "ocDefault"})};
                    break;
                }
                case Op::RegisterXSInfo: {
                    const auto& e = rem.entries_[r.index];
                    c = {"RegisterXSInfo", e.type->unit->name, v({e.type->name, e.uri, e.name, e.extName})};
                    break;
                }
                case Op::RegisterExternalPropName: {
                    const auto& p = rem.extProps_[r.index];
                    c = {"RegisterExternalPropName", p.cls->unit->name, v({p.cls->name, p.internalName, p.externalName})};
                    break;
                }
            }
            out.push_back(std::move(c));
        }
        return out;
    }
};

std::vector<RegistrationCall> registrationCalls() { return RegistrationLog::calls(); }
// Reads the log's size without building the list of calls.
std::size_t registrationCallCount() { return callLog().size(); }

std::string returnNameAttribute(std::string_view name) { return "[ReturnName=\"" + std::string(name) + "\"]"; }

// Either part may be missing. "urn:a" with "item" gives [Namespace="urn:a", ArrayItemName="item"],
// and "item" alone gives [ArrayItemName="item"].
std::string namespaceAttribute(std::string_view uri, std::string_view itemName) {
    std::string out;
    if (!uri.empty()) out = "Namespace=\"" + std::string(uri) + "\"";
    if (!itemName.empty()) {
        if (!out.empty()) out += ", ";
        out += "ArrayItemName=\"" + std::string(itemName) + "\"";
    }
    // With neither part the result is empty text, not an empty pair of brackets.
    return out.empty() ? out : "[" + out + "]";
}

std::string arrayItemNameAttribute(std::string_view name) { return "[ArrayItemName=\"" + std::string(name) + "\"]"; }

// ---- a unit's initialisation ----------------------------------------------------------

bool registerUnit(const UnitDef& unit) {
    UnitRuntime& rt = *unit.runtime;
    // The count goes up on every call, but only the one that finds it at 0 registers. Later calls
    // return false and need their own finalizeUnit.
    if (rt.initCount++ != 0) return false;
    auto& inv = invokableRegistry();
    auto& rem = remotableRegistry();
    // The passes fix the order in the call log: all interfaces with their action and options, then
    // methods and parameters, then headers, then types. Within this pass the interface comes
    // first, because the two calls after it throw without it.
    for (std::uint16_t p = 0; p < unit.portCount; ++p) {
        const PortTypeDef& port = unit.ports[p];
        inv.RegisterInterface(port, namespaceUri(unit, port.ns), port.encoding, "", "");
        // A port without an action still registers empty text, so hasDefaultSoapAction is set for
        // each port of the unit.
        inv.RegisterDefaultSOAPAction(port, port.hasAction ? resolve(port.action) : std::string());
        if (port.style == Style::Document) inv.RegisterInvokeOptions(port, ioDocument);
    }
    for (std::uint16_t p = 0; p < unit.portCount; ++p) {
        const PortTypeDef& port = unit.ports[p];
        for (std::uint16_t o = 0; o < port.operationCount; ++o) {
            const OperationDef& op = port.operations[o];
            // Negative options mark an operation that is not registered; its parameters and result
            // are passed over with it.
            if (op.options < 0) continue;
            inv.RegisterMethodInfo(port, op.name, "", returnNameAttribute(op.returnName), op.options);
            for (std::uint16_t k = 0; k < op.paramCount; ++k) {
                const ParamDef& prm = op.params[k];
                // A parameter can opt out on its own in the same way, without affecting those
                // after it.
                if (prm.regOptions < 0) continue;
                // kNoNamespace must be tested before namespaceUri is called. The empty text it
                // gives makes namespaceAttribute leave out the Namespace part.
                std::string uri = prm.ns == kNoNamespace ? std::string() : namespaceUri(unit, prm.ns);
                inv.RegisterParamInfo(port, op.name, prm.name, "", namespaceAttribute(uri, prm.itemName ? prm.itemName : ""),
                                      prm.regOptions);
            }
            // The result is registered as one more parameter, named by the return name, after the
            // real ones.
            if (op.resultOptions >= 0) {
                std::string uri = op.resultNs == kNoNamespace ? std::string() : namespaceUri(unit, op.resultNs);
                inv.RegisterParamInfo(port, op.name, op.returnName, "",
                                      namespaceAttribute(uri, op.resultItemName ? op.resultItemName : ""), op.resultOptions);
            }
        }
    }
    for (std::uint16_t p = 0; p < unit.portCount; ++p) {
        const PortTypeDef& port = unit.ports[p];
        if (port.header)
            inv.RegisterHeaderClass(port, *port.header->cls, port.header->name, namespaceUri(unit, port.header->ns),
                                    HeaderMethodType::hmtAll, false);
    }
    for (std::uint16_t d = 0; d < unit.declCount; ++d) {
        const TypeInfo& t = *unit.decls[d];
        const std::string& uri = namespaceUri(unit, t.ns);
        // The external name is passed only when the XML name differs from the type's own name;
        // otherwise it stays empty. The string_view makes this a comparison of text and not of
        // pointers.
        std::string_view ext = std::string_view(t.xmlName) == t.name ? std::string_view() : std::string_view(t.xmlName);
        if (t.kind != Kind::Class) {
            rem.RegisterXSInfo(t, uri, t.name, ext);
            continue;
        }
        const ClassDef& cls = asClass(t);
        rem.RegisterXSClass(cls, uri, cls.name, ext, false, MultiRefOption::ocDefault);
        // Only the class's own members are visited; inherited ones are handled where their
        // declaring class is registered.
        for (std::uint16_t m = 0; m < cls.memberCount; ++m) {
            const MemberDef& mem = cls.members[m];
            // Only array members with an item name of their own get a record, so externalPropName
            // returns null for the others.
            if (mem.type->kind == Kind::Array && mem.itemName)
                rem.RegisterExternalPropName(cls, mem.name, arrayItemNameAttribute(mem.itemName));
        }
    }
    return true;
}

// Balances one registerUnit call. The test keeps the count from passing below zero, and the
// records stay in the registries.
void finalizeUnit(const UnitDef& unit) {
    if (unit.runtime->initCount > 0) --unit.runtime->initCount;
}

}  // namespace soap
