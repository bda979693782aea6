#include "tunnelctl/check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "tests/unit/harness/json_document.h"
#include "tests/unit/tunnelctl/check_rows.h"

namespace {

/// The certificate and the keys are none, but for the form, and for what tells the kind of a key. There is one host
/// name, since a run looks two up in a thread, and many runs would spend most of their time on waiting for those.
constexpr const char* kSound = R"({
  "wans": [{"current": false, "ip": ""}, {"current": true, "ip": "198.51.100.2"}],
  "greTunnels": [
    {"name": "head office", "enabled": true, "remoteIp": "head.example.net", "tunnelIp": "10.9.9.1",
     "tunnelMask": "255.255.255.252", "ttl": 64, "checkPeriod": 5, "routes": [{"ip": "192.168.50.0", "mask": 24}]},
    {"name": "branch", "enabled": true, "remoteIp": "203.0.113.7"}],
  "ni": {"nis": [
    {"type": "LAN", "nitype": "BRIDGE", "bridge": "br0", "available": true,
     "ipv4": {"ip": "192.168.1.1", "mask": "255.255.255.0"}},
    {"type": "LAN", "nitype": "ETHERNET", "bridge": "br0", "available": true, "ipv4": {"ip": "", "mask": ""}},
    {"type": "LAN", "nitype": "ETHERNET", "bridge": "--", "available": true,
     "ipv4": {"ip": "192.168.2.1", "mask": "255.255.255.0"}}]},
  "ipsecTunnels": [
    {"name": "main site", "enabled": true, "type": "IKEv2", "authMethod": "secret", "psk": "a key",
     "remoteWanIp": "203.0.113.20", "remoteNetworkIp": "192.168.70.0", "remoteNetworkMask": 24,
     "phase1": "aes256-sha2_256;modp2048", "phase2": "aes256-sha2_256;modp2048", "ikelife": 3, "keylife": 1,
     "retries": 0, "compression": false, "aggressiveMode": false, "uid": false, "checkPeriod": 5},
    {"name": "partner", "enabled": true, "type": "IKE", "authMethod": "rsasig", "uid": true, "localId": "here",
     "remoteId": "there", "remoteWanIp": "203.0.113.21", "remoteNetworkIp": "192.168.80.0",
     "remoteNetworkMask": "24", "encryptMethod": "aes256", "ikelife": 8, "keylife": 2,
     "caCert": "-----BEGIN CERTIFICATE-----\nMII=\n-----END CERTIFICATE-----\n",
     "localCert": "-----BEGIN CERTIFICATE-----\nMII=\n-----END CERTIFICATE-----\n",
     "localPrivKey": "-----BEGIN PRIVATE KEY-----\nMA0GCSqGSIb3DQEBAQUA\n-----END PRIVATE KEY-----\n"}],
  "ovpnTunnels": [
    {"name": "depot", "enabled": true,
     "config": "dev tun\nremote 203.0.113.50\nifconfig 10.8.0.1 10.8.0.2\nsecret /etc/openvpn/depot.key\n"},
    {"name": "staff", "enabled": true, "config": "dev tun\nserver 10.9.0.0 255.255.255.0\n<ca>\n-----BEGIN CERTIFICATE-----\nMII=\n-----END CERTIFICATE-----\n</ca>\n"}],
  "syslog": {"logLevel": 20}})";

constexpr const char* kAbsent = "absent";

/// Walks down a pointer without escapes; what is not there is made.
void change(Json::Value& value, const std::string& pointer, const Json::Value& to) {
  const std::size_t end = std::min(pointer.find('/', 1), pointer.size());
  const std::string step = pointer.substr(1, end - 1);
  if (end == pointer.size() && to == kAbsent && !value.isArray()) {
    value.removeMember(step);
    return;
  }
  Json::Value& next = value.isArray() ? value[static_cast<Json::ArrayIndex>(std::stoul(step))] : value[step];
  if (end == pointer.size()) {
    next = to;
  } else {
    change(next, pointer.substr(end), to);
  }
}

Rows allRows() {
  Rows all;
  for (const Rows& rows : {rowsOfTypes(), rowsOfMembers(), rowsOfGre(), rowsOfLan(), rowsOfIpsec(),
                           rowsOfAuthentication(), rowsOfProposals(), rowsOfOpenvpn(), rowsOfOverlaps()})
    all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

std::string inRow(const Finding& finding) {
  const ProblemKind& kind = kindOf(finding.problem);
  const std::string lowered = finding.severity == kind.severity ? "" : "warning: ";
  return lowered + kind.id + " " + finding.pointer;
}

/// Whether the pointer leads to a value, or to an absent member of an object.
bool resolves(const Json::Value& value, const std::string& pointer) {
  if (pointer.empty()) return true;
  const std::size_t end = std::min(pointer.find('/', 1), pointer.size());
  const std::string step = pointer.substr(1, end - 1);
  if (value.isArray()) {
    const auto element = static_cast<Json::ArrayIndex>(std::stoul(step));
    return element < value.size() && resolves(value[element], pointer.substr(end));
  }
  if (!value.isObject()) return false;
  return value.isMember(step) ? resolves(value[step], pointer.substr(end)) : end == pointer.size();
}

TEST(Check, findsNothingInSoundDocuments) {
  EXPECT_THAT(foundIn(soundDocuments()), testing::IsEmpty());
}

TEST(Check, hasARowForEachProblem) {
  std::set<std::string> told;
  for (const Row& row : allRows()) {
    for (const std::string& finding : row.findings) {
      const std::string plain = finding.substr(finding.rfind("warning: ", 0) == 0 ? 9 : 0);
      told.insert(plain.substr(0, plain.find(' ')));
    }
  }
  for (const ProblemKind& kind : problemKinds()) EXPECT_EQ(told.count(kind.id), 1U) << kind.id;
}

TEST(Check, tellsInOneSentenceWhichPointsIntoTheDocument) {
  for (const Row& row : allRows()) {
    SCOPED_TRACE(row.changes);
    const Json::Value documents = changed(row.changes);
    for (const Finding& finding : findingsOf(documents, nullptr)) {
      SCOPED_TRACE(finding.message);
      EXPECT_TRUE(resolves(documents, finding.pointer)) << finding.pointer;
      EXPECT_THAT(finding.message, testing::Not(testing::HasSubstr("{}")));
      EXPECT_THAT(finding.message, testing::EndsWith("."));
      EXPECT_EQ(finding.message.find('\n'), std::string::npos);
      EXPECT_NE(finding.message.find(';'), std::string::npos) << "no mend";
    }
  }
}

TEST(Check, neverShowsKeys) {
  const std::string key = "123456789";
  const std::vector<std::string> documents = {
      R"({"/ipsecTunnels/0/psk": "0123456789\"\n"})", R"({"/ipsecTunnels/1/localPrivKey": "0123456789"})",
      R"({"/ipsecTunnels/0/psk": 123456789.5})",
      R"({"/ovpnTunnels/0/config": "dev tun\n<key>\n0123456789\n</key>\n<secret>\n0123456789"})"};
  for (const std::string& changes : documents) {
    const std::vector<Finding> findings = findingsOf(changed(changes), nullptr);
    EXPECT_THAT(findings, testing::Not(testing::IsEmpty())) << changes;
    for (const Finding& finding : findings) EXPECT_THAT(finding.message, testing::Not(testing::HasSubstr(key)));
  }
}

/// The sentence of the first finding.
std::string saidOf(const std::string& changes) {
  const std::vector<Finding> findings = findingsOf(changed(changes), nullptr);
  return findings.empty() ? "" : findings[0].message;
}

TEST(Check, saysWhatIsTakenForWhat) {
  using testing::StartsWith;
  EXPECT_THAT(saidOf(R"({"/ipsecTunnels/0/remoteNetworkIp": "Any"})"),
              StartsWith(R"("Any" is the one address 0.0.0.0 to)"));
  EXPECT_THAT(saidOf(R"({"/ipsecTunnels/0/remoteNetworkIp": "any"})"),
              StartsWith(R"("any" is no network but the peer)"));
  EXPECT_THAT(saidOf(R"({"/greTunnels/0/checkPeriod": 70000})"), StartsWith("70000 counts as 4464; "));
  EXPECT_THAT(saidOf(R"({"/greTunnels/0/ttl": 64.5})"), StartsWith("64.5 is taken for 64; "));
  EXPECT_THAT(saidOf(R"({"/greTunnels/0/enabled": 2})"), StartsWith("2 is taken for true; "));
  EXPECT_THAT(saidOf(R"({"/greTunnels/0/name": true})"), StartsWith(R"(true is taken for "true"; )"));
  EXPECT_THAT(saidOf(R"({"/ni/nis/2/ipv4/mask": "255.0.255.0"})"),
              StartsWith(R"("255.0.255.0" is no mask, and the network counts as 192.0.2.0/16)"));
  EXPECT_THAT(saidOf(R"({"/greTunnels/1/enabld": true, "/greTunnels/1/enabled": "absent"})"),
              StartsWith(R"("enabld" is not read; if "enabled" is meant)"));
  EXPECT_THAT(saidOf(R"({"/ipsecTunnels/0/phase1": "aes256-sha4;modp2048"})"), StartsWith(R"("sha4" is no algorithm)"));
  EXPECT_THAT(saidOf(R"({"/greTunnels/1/name": "head_office"})"),
              StartsWith(R"("head_office" is the device of /greTunnels/0/name, too)"));
  EXPECT_THAT(saidOf(R"({"/ipsecTunnels/1/name": "main site"})"),
              StartsWith(R"("main_site" is the name of /ipsecTunnels/0, too)"));
  EXPECT_THAT(saidOf(R"({"/ipsecTunnels/0/remoteNetworkIp": "192.168.80.0"})"),
              StartsWith("192.168.80.0/24 overlaps 192.168.80.0/24 of /ipsecTunnels/0, "));
}

TEST(Check, tellsInTheOrderOfTheDocuments) {
  EXPECT_THAT(foundIn(changed(R"({"/ovpnTunnels/0/name": "", "/wans/1/ip": "", "/greTunnels/1/ttl": "x",
                                  "/ni/nis/2/type": "lan", "/greTunnels/0/ttl": "x", "/ipsecTunnels/0/psk": ""})")),
              testing::ElementsAre("wan-address /wans/1/ip", "ttl /greTunnels/0/ttl", "ttl /greTunnels/1/ttl",
                                   "interface-spelling /ni/nis/2/type", "no-key /ipsecTunnels/0/psk",
                                   "no-name /ovpnTunnels/0/name"));
}

/// The bound is generous: what it is for would take minutes.
TEST(Check, isNotSlowWithManyTunnelsThatOverlap) {
  Json::Value documents = soundDocuments();
  for (int i = 0; i < 1000; ++i) {
    Json::Value tunnel = documents["ipsecTunnels"][0];
    tunnel["name"] = "t" + std::to_string(i);
    tunnel["remoteNetworkMask"] = 1 + i % 32;
    documents["ipsecTunnels"].append(tunnel);
    Json::Value gre = documents["greTunnels"][0];
    for (int j = 0; j < 10; ++j) gre["routes"].append(gre["routes"][0]);
    documents["greTunnels"].append(gre);
  }
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_GT(findingsOf(documents, nullptr).size(), 10000U);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

}  // namespace

Json::Value soundDocuments() {
  static const Json::Value documents = jsonOf(kSound);
  return documents;
}

Json::Value changed(const std::string& changes) {
  Json::Value documents = soundDocuments();
  const Json::Value values = jsonOf(changes);
  for (const std::string& pointer : values.getMemberNames()) change(documents, pointer, values[pointer]);
  return documents;
}

std::vector<std::string> foundIn(const Json::Value& documents) {
  std::vector<std::string> found;
  const auto isForeign = [](const std::string& name) { return name.rfind("lan", 0) == 0; };
  for (const Finding& finding : findingsOf(documents, isForeign)) found.push_back(inRow(finding));
  return found;
}

void expectFindings(const Rows& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.changes);
    EXPECT_THAT(foundIn(changed(row.changes)), testing::ElementsAreArray(row.findings));
  }
}
