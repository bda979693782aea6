#include <gtest/gtest.h>

#include "tests/unit/tunnelctl/check_rows.h"

namespace {

/// A row for each value of a member of the tunnel with a shared key, or with certificates.
void append(Rows& rows, const std::string& pointer, const std::vector<std::string>& values, const char* problem) {
  for (const std::string& value : values) {
    rows.push_back({"{\"" + pointer + "\": " + value + "}", {}});
    if (problem != nullptr) rows.back().findings = {std::string(problem) + " " + pointer};
  }
}

Rows rowsOfMemberValues() {
  Rows rows;
  append(rows, "/ipsecTunnels/0/name",
         {R"("the \"office\"")", R"("a=b")", R"("#1")", R"("of#1")", R"("of\tfice")", R"("of\nfice")", R"("a\u0000b")"},
         "ipsec-name");
  append(rows, "/ipsecTunnels/0/name",
         {R"("a/b")", R"("c,d")", R"("o'hara")", R"("B\u00fcro 1")", R"("50%")", R"(".x")", "5"}, nullptr);
  append(rows, "/ipsecTunnels/1/name", {R"("a/b")", R"("c,d")", "\"" + std::string(252, 'x') + "\""}, "ipsec-name");
  append(rows, "/ipsecTunnels/1/name", {R"("o'hara")", "\"" + std::string(251, 'x') + "\""}, nullptr);
  append(rows, "/ipsecTunnels/1/name", {R"(".x")"}, "hidden-files");
  append(rows, "/ipsecTunnels/0/name", {"\"\"", "null", R"("absent")"}, "no-name");
  append(rows, "/ipsecTunnels/1/name", {R"("main site")", R"("main_site")"}, "ipsec-name-twice");
  append(rows, "/ipsecTunnels/0/type", {R"("ikev2")", R"("IKEv1")", "\"\"", R"("absent")", "5", "[]"}, "ike-version");
  append(rows, "/ipsecTunnels/0/type", {R"("IKE")"}, nullptr);
  append(rows, "/ipsecTunnels/0/remoteWanIp",
         {"\"\"", R"("absent")", R"("Any")", R"("any")", R"("%any")", R"("10.1")", R"("203.0.113.20 ")"}, "any-peer");
  append(rows, "/ipsecTunnels/0/remoteWanIp", {R"("0.0.0.0")", R"("anybody.net")"}, nullptr);
  append(rows, "/ipsecTunnels/0/remoteNetworkIp",
         {"\"\"", R"("absent")", R"("Any")", R"("any")", R"("192.168.70.0/24")", R"("10.1")"}, "remote-network");
  append(rows, "/ipsecTunnels/0/remoteNetworkMask", {"\"\"", R"("absent")", "null", "true", "[]", R"("/24")", R"("x")"},
         "all-traffic");
  append(rows, "/ipsecTunnels/0/remoteNetworkMask", {R"("255.255.255.0")", "33", "-1", R"("33")", R"("024")"},
         "single-address");
  append(rows, "/ipsecTunnels/0/remoteNetworkMask", {"0", "32", R"("0")", R"("32")"}, nullptr);
  append(rows, "/ipsecTunnels/0/ikelife", {"0", "null", R"("absent")"}, "endless-keys");
  append(rows, "/ipsecTunnels/0/keylife", {"0"}, "endless-keys");
  append(rows, "/ipsecTunnels/0/keylife", {"24"}, nullptr);
  append(rows, "/ipsecTunnels/1/caCert", {"\"\"", R"("absent")"}, "no-ca-certificate");
  append(rows, "/ipsecTunnels/1/localCert", {"\"\"", R"("absent")", "null"}, "no-certificate");
  append(rows, "/ipsecTunnels/1/localPrivKey", {"\"\""}, "no-certificate");
  append(rows, "/ipsecTunnels/1/localCert",
         {R"("/etc/ssl/router.pem")", R"("MII=")", R"("-----BEGIN CERTIFICATE-----\nMII=\n")",
          R"("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n")",
          R"("-----BEGIN CERTIFICATE-----\nM*I=\n-----END CERTIFICATE-----\n")",
          R"("-----BEGIN CERTIFICATE-----MII=-----END CERTIFICATE-----\n")",
          R"("-----BEGIN CERTIFICATE-----\nMII=\n-----END X509 CRL-----\n")",
          R"("-----BEGIN PRIVATE KEY-----\nMII=\n-----END PRIVATE KEY-----\n")"},
         "not-pem");
  append(
      rows, "/ipsecTunnels/1/localCert",
      {R"("Issuer: x\n-----BEGIN CERTIFICATE-----\r\nMII=\r\n-----END CERTIFICATE-----")",
       R"("-----BEGIN PRIVATE KEY-----\nM\n-----END PRIVATE KEY-----\n-----BEGIN CERTIFICATE-----\nMIIA\nMII=\n-----END CERTIFICATE-----\n")"},
      nullptr);
  append(
      rows, "/ipsecTunnels/1/localPrivKey",
      {R"("-----BEGIN EC PRIVATE KEY-----\nMII=\n-----END EC PRIVATE KEY-----\n")",
       R"("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMII=\n-----END ENCRYPTED PRIVATE KEY-----\n")",
       R"("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,0\n\nMII=\n-----END RSA PRIVATE KEY-----\n")",
       R"("-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0=\n-----END PRIVATE KEY-----\n")"},
      "unusable-key");
  append(rows, "/ipsecTunnels/1/localPrivKey",
         {R"("-----BEGIN RSA PRIVATE KEY-----\nMII=\n-----END RSA PRIVATE KEY-----\n")"}, nullptr);
  return rows;
}

const Rows kRows{
    {R"({"/ipsecTunnels/0/remoteNetworkIp": "Any", "/ipsecTunnels/0/remoteNetworkMask": "absent"})",
     {"remote-network /ipsecTunnels/0/remoteNetworkIp"}},
    {R"({"/ipsecTunnels/1/name": "main_site", "/ipsecTunnels/0/enabled": false})", {}},
    // A certificate of an authority may have come with another tunnel.
    {R"({"/ipsecTunnels/1/caCert": "", "/ipsecTunnels/0/authMethod": "rsasig", "/ipsecTunnels/0/localCert": "",
         "/ipsecTunnels/0/caCert": "-----BEGIN CERTIFICATE-----\nMII=\n-----END CERTIFICATE-----\n"})",
     {"no-certificate /ipsecTunnels/0/localCert", "no-certificate /ipsecTunnels/0/localPrivKey"}},
    // What is not used does no harm now.
    {R"({"/ipsecTunnels/0/localCert": "/etc/x", "/ipsecTunnels/0/localPrivKey": "x"})",
     {"warning: not-pem /ipsecTunnels/0/localCert", "warning: not-pem /ipsecTunnels/0/localPrivKey"}},
    // Of a disabled tunnel is told what is wrong, and not what is missing.
    {R"({"/ipsecTunnels/0": {"enabled": false}})", {}},
    {R"({"/ipsecTunnels/0": {"name": "a=b", "type": "x", "remoteWanIp": "Any", "remoteNetworkIp": "x",
         "remoteNetworkMask": 33, "ikelife": 0, "checkPeriod": 0}})",
     {"warning: ipsec-name /ipsecTunnels/0/name", "warning: ike-version /ipsecTunnels/0/type",
      "any-peer /ipsecTunnels/0/remoteWanIp", "remote-network /ipsecTunnels/0/remoteNetworkIp",
      "single-address /ipsecTunnels/0/remoteNetworkMask", "endless-keys /ipsecTunnels/0/ikelife",
      "check-period /ipsecTunnels/0/checkPeriod"}},
};

TEST(CheckIpsec, tellsOfMembers) {
  expectFindings(rowsOfMemberValues());
}

TEST(CheckIpsec, tellsOfTunnels) {
  expectFindings(kRows);
}

}  // namespace

Rows rowsOfIpsec() {
  Rows rows = rowsOfMemberValues();
  rows.insert(rows.end(), kRows.begin(), kRows.end());
  return rows;
}
