#include <gtest/gtest.h>

#include "tests/unit/tunnelctl/check_rows.h"

namespace {

constexpr const char* kConfig = "/ovpnTunnels/0/config";
constexpr const char* kName = "/ovpnTunnels/0/name";

/// A row for a configuration of the first tunnel.
Row of(const std::string& config, const char* problem) {
  Row row{std::string("{\"") + kConfig + "\": \"" + config + "\"}", {}};
  if (problem != nullptr) row.findings = {std::string(problem) + " " + kConfig};
  return row;
}

/// A row for a name of the first tunnel.
Row named(const std::string& name, const char* problem) {
  Row row{std::string("{\"") + kName + "\": \"" + name + "\"}", {}};
  if (problem != nullptr) row.findings = {std::string(problem) + " " + kName};
  return row;
}

const std::string kStatic = R"(ifconfig 10.8.0.1 10.8.0.2\nsecret x\n)";
const std::string kCa = R"(<ca>\n-----BEGIN CERTIFICATE-----\nMII=\n-----END CERTIFICATE-----\n</ca>\n)";

const Rows kRows{
    // names
    named("", "no-name"),
    named("two words", "ovpn-name"),
    named("of\\tfice", "ovpn-name"),
    named("office:1", "ovpn-name"),
    named("office%d", "ovpn-name"),
    named("office\\\\1", "ovpn-name"),
    named("B\\u00e0r", "ovpn-name"),
    named("a.very.long.name.of.a.depot", nullptr),
    named("a long name: with what lies behind the fifteenth byte", "ovpn-name"),
    named("twelve.bytes: and what lies behind", nullptr),
    named("o'hara", nullptr),
    named("#1", nullptr),
    named("office/1", "ovpn-name"),
    named("a.long.office/1", "ovpn-name"),
    named(std::string(241, 'x'), "ovpn-name"),
    named(std::string(240, 'x'), nullptr),
    {R"({"/ovpnTunnels/1/name": "depot"})", {"same-device /ovpnTunnels/1/name", "ovpn-name-twice /ovpnTunnels/1/name"}},
    {R"({"/ovpnTunnels/1/name": "depot", "/ovpnTunnels/1/enabled": false})", {}},
    {R"({"/ovpnTunnels/0/name": "averylongname1", "/ovpnTunnels/1/name": "averylongname2"})",
     {"same-device /ovpnTunnels/1/name"}},
    // device
    of(kStatic, "ovpn-device"),
    of("#dev tun\\n" + kStatic, "ovpn-device"),
    of("dev\\n" + kStatic, "ovpn-device"),
    of("dev office\\n" + kStatic, "ovpn-device"),
    of("dev office\\ndev-type tun\\n" + kStatic, nullptr),
    of("  dev tap0\\r\\n" + kStatic, nullptr),
    // static keys
    of("dev tun\\nifconfig 10.8.0.1 10.8.0.2\\n", "ovpn-no-secret"),
    of("dev tun\\nifconfig 10.8.0.1 10.8.0.2\\n<secret>\\nx\\n</secret>\\n", nullptr),
    of("dev tun\\nsecret x\\n", "ovpn-no-ifconfig"),
    of("dev tap\\nsecret x\\n", nullptr),
    of("dev tun\\nclient\\n" + kCa, nullptr),
    of("dev tun\\nclient\\npkcs12 x\\n", nullptr),
    // certificates
    of("dev tun\\nclient\\nca ca.pem\\n", "ovpn-ca-file"),
    of("dev tun\\nclient\\nca [inline]\\n" + kCa, nullptr),
    of("dev tun\\n<ca>\\nca.pem\\n</ca>\\n", "ovpn-inline"),
    of("dev tun\\n" + kCa + "<key>\\n-----BEGIN CERTIFICATE-----\\nMII=\\n-----END CERTIFICATE-----\\n</key>\\n",
       "ovpn-inline"),
    of("dev tun\\n" + kCa + "<key>\\n-----BEGIN PRIVATE KEY-----\\nMII=\\n-----END PRIVATE KEY-----\\n</key>\\n",
       nullptr),
    of("dev tun\\n" + kCa + "<tls-crypt>\\nx\\n", "ovpn-inline"),
    of("dev tun\\n" + kCa + "<tls-crypt>\\nx\\n  </tls-crypt>  \\n", nullptr),
    of("dev tun\\n" + kCa + "<tls-crypt>\\n<x>\\n</x>\\n</tls-crypt>\\n", nullptr),
    // what is pinged
    of("dev tun\\nsecret x\\nifconfig 10.8.0.1 255.255.255.0\\n", "ovpn-ping"),
    of("dev tun\\nsecret x\\nifconfig 10.8.0.1 10.8\\n", "ovpn-ping"),
    of("dev tun\\nsecret x\\nifconfig 10.8.0.1 $(id)\\n", "shell-characters"),
    of("dev tun\\nsecret x\\nifconfig 10.8.0.1\\n", nullptr),
    of("dev tun\\nifconfig 10.8.0.1 255.255.255.0\\n" + kCa, nullptr),
    // other options
    of("dev tun\\ndaemon\\n" + kCa, "ovpn-daemon"),
    of("dev tun\\nclient-config-dir /run/x;id\\n" + kCa, "shell-characters"),
    of("dev tun\\nclient-config-dir /run/x\\n" + kCa, nullptr),
    {R"({"/ovpnTunnels/0/config": ""})",
     {"ovpn-device /ovpnTunnels/0/config", "ovpn-no-secret /ovpnTunnels/0/config",
      "ovpn-no-ifconfig /ovpnTunnels/0/config"}},
    {R"({"/ovpnTunnels/0": {"enabled": false}})", {}},
    {R"({"/ovpnTunnels/0": {"name": "x", "config": "dev tun\ndaemon\nclient\n<ca>\n"}})",
     {"warning: ovpn-inline /ovpnTunnels/0/config", "ovpn-daemon /ovpnTunnels/0/config"}},
};

TEST(CheckOpenvpn, tellsOfNamesAndConfigurations) {
  expectFindings(kRows);
}

}  // namespace

Rows rowsOfOpenvpn() {
  return kRows;
}
