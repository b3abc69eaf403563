// BR Code payloads against the central bank's published examples, field
// validation, Pix keys, state codes, transaction ids and text helpers.
#include <gtest/gtest.h>

#include <random>

#include "platform/pix/brcode.h"
#include "platform/pix/keys.h"
#include "platform/pix/queryparams.h"
#include "platform/pix/schemas.h"
#include "platform/pix/text.h"

using namespace pix;

namespace {

// Manual of Pix initiation, static example (2.6.3) and dynamic example (2.7.2).
const std::string kS1 =
    "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865802BR5913Fulano de "
    "Tal6008BRASILIA62070503***63041D3D";
// Field 26 is 70 long: 4 + 14 for the identifier and 4 + 48 for the location. Unlike the static
// code, this one carries field 01 with the value 12.
const std::string kD1 =
    "00020101021226700014br.gov.bcb.pix2548pix.example.com/8b3da2f39a4140d1a91abd93113bd4415204000053039865802BR"
    "5913Fulano de Tal6008BRASILIA62070503***630464E4";

// The smallest valid static payload. What it leaves unset shows up in kS1 as category 0000, no
// field 54 and the transaction id "***". The refusal tests start from it and change one field at a
// time.
StaticPayload s1() {
  StaticPayload p;
  p.merchantName = "Fulano de Tal";
  p.merchantCity = "BRASILIA";
  p.pixKey = "123e4567-e12b-12d1-a456-426655440000";
  return p;
}

// Location without a scheme, as it stands inside the code.
DynamicPayload d1() {
  DynamicPayload p;
  p.merchantName = "Fulano de Tal";
  p.merchantCity = "BRASILIA";
  p.locationUrl = "pix.example.com/8b3da2f39a4140d1a91abd93113bd441";
  return p;
}

// Turns a refusal into its text so that a test can compare it in one line. "(no error)" equals no
// expected message, so a builder that wrongly accepts its input fails the comparison. Exceptions
// of another type pass through and fail the test.
std::string brcodeError(const std::function<void()>& f) {
  try {
    f();
  } catch (const BrCodeError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(Crc16, CheckValuesOfCcittFalse) {
  EXPECT_EQ(crc16Hex("123456789"), "29B1");
  // With no input the start value comes out unchanged.
  EXPECT_EQ(crc16Hex(""), "FFFF");
  // The checksum covers its own tag and length, "6304", but not the four digits that follow; only
  // those are cut off here.
  EXPECT_EQ(crc16Hex(kS1.substr(0, kS1.size() - 4)), "1D3D");
}

// Compares crc16 with a plain bit-by-bit version for each length from 0 to 69, so a faster version
// that takes several bytes at a time is tested on the leftovers too.
TEST(Crc16, EqualsTheBitwiseDefinitionAtEveryLength) {
  auto reference = [](std::string_view data) {
    unsigned crc = 0xFFFF;
    for (unsigned char b : data) {
      crc ^= static_cast<unsigned>(b) << 8;
      // Most significant bit first: when the bit shifted out is set, the polynomial 0x1021 is
      // applied. The mask keeps the value at 16 bits, as unsigned is wider.
      for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
  };
  std::string data;
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(crc16(data), reference(data)) << n;
    // Gives 13, 110, 207 and so on. Values above 127 are wanted, because they show up a sign
    // extension when char is signed.
    data += static_cast<char>((n * 97 + 13) & 0xFF);
  }
}

TEST(BrCode, StaticExampleOfTheManualByteForByte) { EXPECT_EQ(buildStaticPayload(s1()), kS1); }

TEST(BrCode, DynamicExampleOfTheManualByteForByte) {
  EXPECT_EQ(buildDynamicPayload(d1()), kD1);
  DynamicPayload withScheme = d1();
  // The scheme is accepted on input but must not reach the payload, so the result equals the one
  // built without it.
  withScheme.locationUrl = "https://" + withScheme.locationUrl;
  EXPECT_EQ(buildDynamicPayload(withScheme), kD1);
}

TEST(BrCode, StaticWithAmountTxIdInfoAndPostalCode) {
  StaticPayload p = s1();
  // Amounts are whole numbers of ten-thousandths, hence the four extra digits.
  p.amount = 1005000;  // 100.50
  p.txId = "PEDIDO123";
  p.additionalInfo = "Ref. pedido nº 12";
  p.postalCode = "70074-900";
  p.merchantCategoryCode = 5411;
  const std::string payload = buildStaticPayload(p);
  auto f = parsePayload(payload);
  // ASSERT rather than EXPECT, as the lines below dereference the result.
  ASSERT_TRUE(f) << payload;
  EXPECT_EQ((*f)["54"], "100.50");
  EXPECT_EQ((*f)["52"], "5411");
  EXPECT_EQ((*f)["61"], "70074900");
  // Uses count because operator[] would insert the missing field and so hide its absence.
  EXPECT_EQ(f->count("01"), 0u);
  auto t26 = parseTemplate((*f)["26"]);
  ASSERT_TRUE(t26);
  // The ordinal sign is folded to a plain "o", since the payload is kept to printable ASCII.
  EXPECT_EQ((*t26)["02"], "Ref. pedido no 12");
  EXPECT_EQ((*parseTemplate((*f)["62"]))["05"], "PEDIDO123");
  // Ascending order of IDs, CRC last.
  EXPECT_NE(payload.find("5303986540610"), std::string::npos);
  // The last eight characters are the tag 63, the length 04 and the four checksum digits.
  EXPECT_EQ(payload.substr(payload.size() - 8, 4), "6304");
}

// The order matters: once accents are folded each letter is one byte, so the cut at 25 or 15 can't
// split a character. "Jose da Conceicao Araujo" has 24 letters and blanks; the 25th is the blank
// before "Junior", which is then dropped.
TEST(BrCode, NameAndCityAreUnaccentedThenCut) {
  StaticPayload p = s1();
  p.merchantName = "  José da Conceição Araújo Júnior";  // 31 characters after the blanks
  p.merchantCity = "São José dos Campos";
  auto f = parsePayload(buildStaticPayload(p));
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["59"], "Jose da Conceicao Araujo");  // the first 25, trailing blank dropped
  EXPECT_EQ((*f)["60"], "Sao Jose dos Ca");
  EXPECT_EQ(*normalizeMerchantName(std::string(30, 'x') + "é"), std::string(25, 'x'));
  // Decomposed accents (combining marks) fold the same way.
  EXPECT_EQ(*normalizeMerchantCity("Sa\xCC\x83o Paulo"), "Sao Paulo");
}

// Each row spoils one field of a valid payload, so the message can only come from that field.
// Messages are compared whole, so rewording one in the builder means changing it here as well.
TEST(BrCode, StaticRefusesBadFields) {
  struct Case {
    const char* what;
    std::function<void(StaticPayload&)> change;
    const char* message;
  };
  // The limit of 37 for additional information follows from the two-digit length of field 26, at
  // most 99: the identifier takes 18, the 36-character key with its header 40, and the header of
  // the information 4. Among the amounts, 40 is 0.0040, less than a cent.
  const Case cases[] = {
      {"no name", [](StaticPayload& p) { p.merchantName = "   "; }, "Nome do Recebedor não informado"},
      {"control character in name", [](StaticPayload& p) { p.merchantName = "Fulano\x01"; }, "Nome do Recebedor com caracteres inválidos"},
      {"line break in name", [](StaticPayload& p) { p.merchantName = "Fulano\nde Tal"; }, "Nome do Recebedor com caracteres inválidos"},
      {"other script", [](StaticPayload& p) { p.merchantName = "北京商店"; }, "Nome do Recebedor com caracteres inválidos"},
      {"broken UTF-8", [](StaticPayload& p) { p.merchantName = "Fulano \xC3"; }, "Nome do Recebedor com caracteres inválidos"},
      {"no city", [](StaticPayload& p) { p.merchantCity.clear(); }, "Cidade do Recebedor não informada"},
      {"control character in city", [](StaticPayload& p) { p.merchantCity = "BRAS\x7FILIA"; }, "Cidade do Recebedor com caracteres inválidos"},
      {"no key", [](StaticPayload& p) { p.pixKey = " "; }, "Chave Pix não informada"},
      {"CPF with wrong digits", [](StaticPayload& p) { p.pixKey = "12345678900"; }, "Chave Pix inválida"},
      {"masked CPF", [](StaticPayload& p) { p.pixKey = "123.456.789-09"; }, "Chave Pix inválida"},
      {"phone with blanks", [](StaticPayload& p) { p.pixKey = "+55 61 91234-5678"; }, "Chave Pix inválida"},
      {"key with a line break", [](StaticPayload& p) { p.pixKey = "fulano@example.com\n6304"; }, "Chave Pix inválida"},
      {"hyphen in txid", [](StaticPayload& p) { p.txId = "RP12345678-2019"; }, "TxId inválido: use de 1 a 25 letras ou dígitos, sem acentos"},
      {"txid of 26", [](StaticPayload& p) { p.txId = std::string(26, 'a'); }, "TxId inválido: use de 1 a 25 letras ou dígitos, sem acentos"},
      {"accent in txid", [](StaticPayload& p) { p.txId = "pedidoção"; }, "TxId inválido: use de 1 a 25 letras ou dígitos, sem acentos"},
      {"info too long", [](StaticPayload& p) { p.additionalInfo = std::string(38, 'i'); }, "Informação adicional longa demais (máximo 37 caracteres para esta chave)"},
      {"tab in info", [](StaticPayload& p) { p.additionalInfo = "a\tb"; }, "Informação adicional com caracteres inválidos"},
      {"negative amount", [](StaticPayload& p) { p.amount = -10000; }, "Valor inválido"},
      {"amount of 11 digits", [](StaticPayload& p) { p.amount = 100000000000LL * 10000; }, "Valor inválido"},
      {"amount under a cent", [](StaticPayload& p) { p.amount = 40; }, "Valor inválido"},
      {"category code 99", [](StaticPayload& p) { p.merchantCategoryCode = 99; }, "MCC fora da Faixa, 0100-9999"},
      {"short postal code", [](StaticPayload& p) { p.postalCode = "7007"; }, "CEP do Recebedor inválido"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that one change does not carry over into the next.
    StaticPayload p = s1();
    c.change(p);
    EXPECT_EQ(brcodeError([&] { buildStaticPayload(p); }), c.message) << c.what;
  }
  // A key of 77 characters leaves no room for any additional information.
  StaticPayload longKey = s1();
  // 65 letters and the 12 of "@example.com" make 77. With its header that is 81, and with the
  // identifier's 18 exactly 99: the key fits, but not even the header of another field does. The
  // message then gives the maximum as 0, not as a negative number.
  longKey.pixKey = std::string(65, 'a') + "@example.com";
  EXPECT_TRUE(parsePayload(buildStaticPayload(longKey)));
  longKey.additionalInfo = "x";
  EXPECT_EQ(brcodeError([&] { buildStaticPayload(longKey); }),
            "Informação adicional longa demais (máximo 0 caracteres para esta chave)");
  // The longest additional information that fits is taken.
  StaticPayload p = s1();
  // One less than the refused case in the table, so the two together pin the limit.
  p.additionalInfo = std::string(37, 'i');
  EXPECT_TRUE(parsePayload(buildStaticPayload(p)));
}

// The location may have 77 characters: 99 for the whole field, less 18 for the identifier and 4
// for its own header. The cases cover 78, a blank, a non-ASCII letter, a line end and a scheme
// other than the accepted one.
TEST(BrCode, DynamicRefusesBadUrls) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "URL da Location não informada"},
      {std::string(78, 'a'), "URL da Location longa demais (máximo 77 caracteres)"},
      {"pix.example.com/a b", "URL da Location com caracteres inválidos"},
      {"pix.exämple.com/qr", "URL da Location com caracteres inválidos"},
      {"pix.example.com/qr\r\n", "URL da Location com caracteres inválidos"},
      {"ftp://pix.example.com/qr", "URL da Location com protocolo inválido"},
  };
  for (const auto& [url, message] : cases) {
    DynamicPayload p = d1();
    p.locationUrl = url;
    EXPECT_EQ(brcodeError([&] { buildDynamicPayload(p); }), message) << url;
  }
  DynamicPayload p = d1();
  // A bare run of letters is taken, so the builder does not demand a host or a path in the URL.
  p.locationUrl = std::string(77, 'a');
  EXPECT_TRUE(parsePayload(buildDynamicPayload(p)));
}

TEST(BrCode, AnyInputGivesAWellFormedPayloadOrAnError) {
  // Pieces of hostile and ordinary input, combined at random: whatever is
  // built must parse back with its CRC, and keep every field in its limits.
  const std::vector<std::string> texts = {
      "", " ", "Fulano de Tal", "José Conceição", std::string(80, 'x'), "a\nb", "\x01", "\xff\xfe", "北京",
      "6304ABCD", "2601X", "%00", "é" + std::string(30, 'y'), "Ærø Ünïcödé ñ", "\t", "   x   "};
  const std::vector<std::string> keys = {
      "123e4567-e12b-12d1-a456-426655440000", "12345678909", "11222333000181", "+5561912345678",
      "fulano@example.com", std::string(65, 'a') + "@example.com", "12345678900", "", "x@y", "+55\n6191234567"};
  // A fixed seed, and mt19937 yields the same numbers on every platform, so a failure can be
  // repeated. Adding or moving a draw changes all the inputs after it.
  std::mt19937 rng(20261215);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  int built = 0;
  for (int i = 0; i < 3000; ++i) {
    StaticPayload p;
    p.merchantName = pick(texts);
    p.merchantCity = pick(texts);
    p.pixKey = pick(keys);
    p.additionalInfo = pick(texts);
    // Most of these texts are no valid transaction id; setting one in only a third of the rounds
    // lets more payloads get past that check.
    p.txId = i % 3 == 0 ? pick(texts) : "";
    p.amount = static_cast<std::int64_t>(rng() % 3 == 0 ? 0 : rng() % 100000000000ULL);
    p.postalCode = i % 5 == 0 ? "70074-900" : "";
    std::string payload;
    try {
      payload = buildStaticPayload(p);
    } catch (const BrCodeError&) {
      // A refusal is a valid outcome here. Any other exception leaves the loop and fails the test.
      continue;
    }
    ++built;
    // Whatever accents, control characters or broken UTF-8 went in, none may come out.
    ASSERT_TRUE(isPrintableAscii(payload)) << payload;
    auto f = parsePayload(payload);
    ASSERT_TRUE(f) << payload;
    EXPECT_LE((*f)["59"].size(), 25u);
    EXPECT_LE((*f)["60"].size(), 15u);
    EXPECT_FALSE((*f)["59"].empty());
    auto t26 = parseTemplate((*f)["26"]);
    ASSERT_TRUE(t26) << payload;
    // The key is read back from the finished payload, so this also shows that no other text has
    // shifted into its place.
    EXPECT_NE(detectKeyType((*t26)["01"]), KeyType::None) << payload;
    auto t62 = parseTemplate((*f)["62"]);
    ASSERT_TRUE(t62) << payload;
    // "***" is what the builder writes when there is no transaction id.
    EXPECT_TRUE((*t62)["05"] == "***" || isValidStaticTxId((*t62)["05"])) << payload;
  }
  // Keeps the test from passing on nothing: if the builder refused everything, none of the checks
  // above would run.
  EXPECT_GT(built, 100);
}

// The parser is broader than the builder. It takes the identifier in capitals, fields of other
// arrangements, and the transaction id "RP12345678-2019", whose hyphen the builder refuses.
TEST(BrCode, ParserAcceptsPublishedCodesAndRefusesBrokenOnes) {
  const std::string good[] = {
      kS1, kD1,
      "00020126180014br.gov.bcb.pix5204000053039865802BR5913Fulano de Tal6008BRASILIA62070503***80740014br.gov.bcb.pix"
      "2552pix.example.com/rec/2353c790eefb11eaadc10242ac1200026304F2DA",
      "00020104141234567890123426580014BR.GOV.BCB.PIX0136123e4567-e12b-12d1-a456-42665544000027300012BR.COM.OUTRO0110"
      "01234567895204000053039865406123.455802BR5917NOME DO RECEBEDOR6008BRASILIA61087007490062190515RP12345678-20198039"
      "0012BR.COM.OUTRO01190123.ABCD.3456.WXYZ6304AD38",
  };
  for (const auto& g : good) EXPECT_TRUE(parsePayload(g)) << g;
  // Each is broken in its own way: a checksum one digit off, a name length of 14 for 13
  // characters, and a field 62 that says 08 but holds 7. A wrong length makes the parser take the
  // next tag's first digit as content, so everything after it is misread.
  const std::string bad[] = {
      kS1.substr(0, kS1.size() - 4) + "1D3E",
      "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865802BR5914Fulano de "
      "Tal6008BRASILIA62070503***63041D3D",
      "00020126360014BR.GOV.BCB.PIX0114+5511943214321520400005303986540566.665802BR5907EMPRESA6008BRASILIA62080503***"
      "6304170E",
  };
  for (const auto& b : bad) EXPECT_FALSE(parsePayload(b)) << b;
}

// Detection works on the key exactly as given: neither blanks nor masks are removed. A phone needs
// +55 and then 10 or 11 digits, and a CNPJ may contain letters, but only capitals. Repeated digits
// such as 11111111111 would satisfy the check digits, so they need a rule of their own.
TEST(PixKeys, DetectsEachTypeAndRefusesLookalikes) {
  const std::pair<const char*, KeyType> cases[] = {
      {"12345678909", KeyType::Cpf},
      {"11222333000181", KeyType::Cnpj},
      {"00038166000105", KeyType::Cnpj},
      {"12ABC34501DE35", KeyType::Cnpj},
      {"+5561912345678", KeyType::Phone},
      {"+556132345678", KeyType::Phone},
      {"fulano_da_silva.recebedor@example.com", KeyType::Email},
      {"Fulano@Example.COM", KeyType::Email},
      {"123e4567-e12b-12d1-a456-426655440000", KeyType::Random},
      {"123E4567-E12B-12D1-A456-426655440000", KeyType::Random},
      {"12345678900", KeyType::None},
      {"11111111111", KeyType::None},
      {"00000000000000", KeyType::None},
      {"11222333000182", KeyType::None},
      {"12abc34501de35", KeyType::None},
      {"123.456.789-09", KeyType::None},
      {" 12345678909", KeyType::None},
      {"+5561", KeyType::None},
      {"+15551234567", KeyType::None},
      {"+55619123456789", KeyType::None},
      {"@example.com", KeyType::None},
      {"fulano@", KeyType::None},
      {"a b@example.com", KeyType::None},
      {"fulano@-example.com", KeyType::None},
      {"fulano%x@example.com", KeyType::None},
      {"a@b@example.com", KeyType::None},
      {"123e4567-e12b-12d1-a456-42665544000g", KeyType::None},
      {"123e4567e12b12d1a456426655440000", KeyType::None},
      {"", KeyType::None},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(detectKeyType(key), type) << key;
  // The limit of 77 is checked from both sides, since a longer key would not fit into field 26 of
  // a payload.
  EXPECT_EQ(detectKeyType(std::string(66, 'a') + "@example.com"), KeyType::None);  // 78 characters
  EXPECT_EQ(detectKeyType(std::string(65, 'a') + "@example.com"), KeyType::Email);  // 77
  // Detection accepts capitals in an e-mail; the canonical form is where they are lowered.
  EXPECT_EQ(canonicalKey("Fulano@Example.COM", KeyType::Email), "fulano@example.com");
}

// The result is the error text, so empty means accepted. An empty state passes too, which makes
// the field optional, and the comparison is case-sensitive.
TEST(PixKeys, StateCodes) {
  EXPECT_EQ(checkUF("SP"), "");
  EXPECT_EQ(checkUF("TO"), "");
  EXPECT_EQ(checkUF(""), "");
  EXPECT_EQ(checkUF("XX"), "UF inválida: XX");
  EXPECT_EQ(checkUF("sp"), "UF inválida: sp");
}

TEST(TxId, GeneratedIdsAreValidAndDiffer) {
  const std::string a = generateTxId(), b = generateTxId();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_TRUE(isValidChargeTxId(a));
  EXPECT_NE(a, b);
  // Too short by one and, on the next line, too long by one: charge ids have 26 to 35 characters.
  EXPECT_FALSE(isValidChargeTxId(std::string(25, 'a')));
  EXPECT_FALSE(isValidChargeTxId(std::string(36, 'a')));
  // 35 characters, so the length is fine and only the characters can refuse it. The id becomes
  // part of a request path, where "/../" would lead elsewhere.
  EXPECT_FALSE(isValidChargeTxId(std::string(30, 'a') + "/../x"));
  // The builder's marker for "no id" must not count as an id itself.
  EXPECT_TRUE(isValidStaticTxId("***") == false);
}

TEST(Text, MoneyAndScrambling) {
  EXPECT_EQ(formatMoney2(moneyFromDouble(123.45)), "123.45");
  // Half a cent is 50 ten-thousandths and rounds up.
  EXPECT_EQ(formatMoney2(moneyFromDouble(0.005)), "0.01");
  EXPECT_EQ(formatMoney2(moneyFromDouble(1e9)), "1000000000.00");
  // The general form drops trailing zeros and, for a whole amount, the point as well.
  EXPECT_EQ(formatGeneral(moneyFromDouble(10.5)), "10.5");
  EXPECT_EQ(formatGeneral(moneyFromDouble(10)), "10");
  EXPECT_EQ(parseMoney("100.5"), 1005000);
  EXPECT_EQ(parseMoney("7"), 70000);
  // The text form is strict: a point with one or two decimals or none at all, at most ten digits
  // before it, no sign, exponent or blank.
  for (const char* bad : {"1,00", "-1", "1.234", ".5", "1.", "", "12345678901", "1e3", " 1"})
    EXPECT_FALSE(parseMoney(bad)) << bad;
  const std::string secret = "client-secret-ç";
  const std::string scrambled = xorScramble(secret, "101010123");
  EXPECT_NE(scrambled, secret);
  // XOR with the same key undoes itself, so one function serves both directions.
  EXPECT_EQ(xorScramble(scrambled, "101010123"), secret);
}

TEST(QueryParams, AsUrlBothWays) {
  QueryParams q;
  q.add("status_code", "201");
  // A pair without a name is left out, as the result below shows.
  q.add("", "skipped");
  q.add("a b", "x&y=z");
  // A blank is written as %20, but on reading both %20 and "+" count as one, as "x+y" shows
  // further down.
  EXPECT_EQ(q.asURL(), "status_code=201&a%20b=x%26y%3Dz");
  // Replaces the pairs added before, so the size is 3 and not 5. The leading "?" is skipped, and a
  // name without "=" is kept.
  q.setAsURL("?inicio=2020-01-01T00%3A00%3A00Z&fim=x+y&flag");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q.value("inicio"), "2020-01-01T00:00:00Z");
  EXPECT_EQ(q.value("fim"), "x y");
  EXPECT_EQ(q.pairs()[2].first, "flag");
}

TEST(Schemas, ChargeOfThePixApiExample) {
  Charge c;
  c.readJson(R"({"calendario":{"criacao":"2020-09-09T20:15:00.358Z","expiracao":3600},"txid":"655dfdb1a4514b8fbb58254b958913fb","revisao":1,
 "loc":{"id":567,"location":"pix.example.com/qr/1dd7f893a58e417287028dc33e21a403"},
 "location":"pix.example.com/qr/1dd7f893a58e417287028dc33e21a403","status":"CONCLUIDA",
 "devedor":{"cnpj":"12345678000195","nome":"Empresa de Serviços SA"},"valor":{"original":"100.00","modalidadeAlteracao":0},
 "chave":"40a0932d-1918-4eee-845d-35a2da1690dc","solicitacaoPagador":"Informar cartão fidelidade",
 "pix":[{"endToEndId":"E1234567820200909122120200808008","txid":"655dfdb1a4514b8fbb58254b958913fb","valor":"110.00",
   "horario":"2020-09-09T20:15:00.358Z","infoPagador":"0123456789"}]})");
  EXPECT_EQ(c.status, ChargeStatus::Concluida);
  EXPECT_EQ(c.loc.id, 567);
  EXPECT_EQ(c.original, 1000000);
  ASSERT_EQ(c.pix.size(), 1u);
  EXPECT_EQ(c.pix[0].valor, 1100000);
  EXPECT_EQ(c.pix[0].endToEndId, "E1234567820200909122120200808008");
  Charge again;
  again.readJson(c.writeJson());
  // Compares two written forms rather than the original text, whose spacing and line breaks the
  // writer does not keep.
  EXPECT_EQ(again.writeJson(), c.writeJson());

  ChargeRequest r;
  r.dueDate = "2020-12-31";
  r.validadeAposVencimento = 30;
  // Amounts and percentages share the scale of ten-thousandths: 1234500 is written "123.45" and
  // the fine's 150000 as "15.00".
  r.original = 1234500;
  r.multa = {2, 150000};
  r.desconto.modalidade = 1;
  r.desconto.descontoDataFixa.push_back({"2020-11-30", 300000});
  // The middle value, the CNPJ, is empty and must be missing from the output rather than appear as
  // an empty text.
  r.devedor = {"12345678909", "", "Francisco da Silva"};
  r.chave = "5f84a4c5-c5cb-4599-9f13-7eb4d419dacc";
  // Compared as text, so the order of the members is fixed as well as their values.
  EXPECT_EQ(r.writeJson(),
            R"({"calendario":{"dataDeVencimento":"2020-12-31","validadeAposVencimento":30},"devedor":{"cpf":"12345678909","nome":"Francisco da Silva"},)"
            R"("valor":{"original":"123.45","multa":{"modalidade":2,"valorPerc":"15.00"},"desconto":{"modalidade":1,"descontoDataFixa":[{"data":"2020-11-30","valorPerc":"30.00"}]}},)"
            R"("chave":"5f84a4c5-c5cb-4599-9f13-7eb4d419dacc"})");
  Problem p;
  p.readJson(R"({"type":"https://pix.bcb.gov.br/api/v2/error/CobOperacaoInvalida","title":"Cobrança inválida.","status":400,
 "violacoes":[{"razao":"O campo cob.valor.original não respeita o _schema_.","propriedade":"cob.valor.original"}]})");
  EXPECT_EQ(p.status, 400);
  ASSERT_EQ(p.violacoes.size(), 1u);
  EXPECT_EQ(p.violacoes[0].propriedade, "cob.valor.original");
}
