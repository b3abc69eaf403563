// ./ibscbs tool brcode --key K --name N --city C [--amount A] [--txid T] [--info TEXT]
// ./ibscbs tool brcode --location URL --name N --city C
// Prints the payload (the copy-and-paste text of the QR code) and a line
// break. --help prints the usage. A wrong, repeated or missing option, or one
// without its value: the problem and the usage on stderr, exit status 2. Bad
// input otherwise: one line on stderr and exit status 1 (2 for options that
// do not go together).
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/pix/brcode.h"
#include "platform/pix/text.h"

namespace {

const char* kUsage =
    "uso: ibscbs tool brcode --key CHAVE --name NOME --city CIDADE [--amount VALOR] [--txid TXID] [--info TEXTO]\n"
    "     ibscbs tool brcode --location URL --name NOME --city CIDADE\n";

int fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "ibscbs tool brcode: %s\n", message.c_str());
  return status;
}

int usageError(const std::string& message) {
  fail(message, 2);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  static const char* kOptions[] = {"--key", "--name", "--city", "--amount", "--txid", "--location", "--info"};
  std::map<std::string, std::string> opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    bool known = false;
    for (const char* o : kOptions) known = known || a == o;
    if (!known) return usageError("opção desconhecida: " + a);
    if (i + 1 >= argc) return usageError("falta o valor de " + a);
    if (opt.count(a)) return usageError("opção repetida: " + a);
    opt[a] = argv[++i];
  }
  const bool hasKey = opt.count("--key"), hasLocation = opt.count("--location");
  if (hasKey == hasLocation) return usageError("informe --key (QR estático) ou --location (QR dinâmico)");
  if (!opt.count("--name") || !opt.count("--city")) return usageError("informe --name e --city");

  auto get = [&](const char* o) { auto it = opt.find(o); return it == opt.end() ? std::string() : it->second; };
  try {
    std::string payload;
    if (hasKey) {
      pix::StaticPayload p;
      p.pixKey = get("--key");
      p.merchantName = get("--name");
      p.merchantCity = get("--city");
      p.additionalInfo = get("--info");
      p.txId = get("--txid");
      if (opt.count("--txid") && p.txId.empty()) return fail("TxId vazio");
      if (opt.count("--amount")) {
        auto amount = pix::parseMoney(get("--amount"));
        if (!amount || *amount == 0)
          return fail("valor inválido: " + get("--amount") + " (use ponto decimal, até 2 casas, ex.: 100.50)");
        p.amount = *amount;
      }
      payload = pix::buildStaticPayload(p);
    } else {
      for (const char* o : {"--amount", "--txid", "--info"})
        if (opt.count(o))
          return fail(std::string(o) + " não se aplica ao QR dinâmico: valor e TxId vêm da cobrança da location", 2);
      pix::DynamicPayload p;
      p.locationUrl = get("--location");
      p.merchantName = get("--name");
      p.merchantCity = get("--city");
      payload = pix::buildDynamicPayload(p);
    }
    std::printf("%s\n", payload.c_str());
    return 0;
  } catch (const pix::BrCodeError& e) {
    return fail(e.what());
  }
}
