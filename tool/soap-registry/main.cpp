// ./ibscbs tool soap-registry [--counts]
// Registers the binding units as the module's load does and prints one line per
// registration call, in the order made, tab-separated: the operation, the unit, then the
// arguments as passed. With --counts: per unit its classes, arrays and enumerations and
// per port type its operations. --help prints the usage; any other argument
// prints it on standard error with exit status 2.
#include <cstdio>
#include <cstring>

#include "platform/soap/registry.h"
#include "soap/units.h"

namespace {

constexpr const char* kUso = "uso: ibscbs tool soap-registry [--counts]\n";

}  // namespace

int main(int argc, char** argv) {
    bool counts = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUso, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--counts") != 0 || counts) {
            std::fprintf(stderr, "ibscbs tool soap-registry: %s %s; %s", counts ? "argumento a mais" : "opção desconhecida",
                         argv[i], kUso);
            return 2;
        }
        counts = true;
    }
    soap::registerAllUnits();
    if (counts) {
        for (const soap::UnitDef* u : soap::units::all()) {
            std::printf("%s\tclasses %u\tarrays %u\tenumerations %u\n", u->name, unsigned(u->classCount),
                        unsigned(u->arrayCount), unsigned(u->enumCount));
            for (std::uint16_t p = 0; p < u->portCount; ++p)
                std::printf("%s\t%s\toperations %u\n", u->name, u->ports[p].name, unsigned(u->ports[p].operationCount));
        }
        return 0;
    }
    for (const auto& c : soap::registrationCalls()) {
        std::fputs(c.operation.c_str(), stdout);
        std::fputc('\t', stdout);
        std::fputs(c.unit.c_str(), stdout);
        for (const auto& a : c.args) {
            std::fputc('\t', stdout);
            std::fputs(a.c_str(), stdout);
        }
        std::fputc('\n', stdout);
    }
    return 0;
}
