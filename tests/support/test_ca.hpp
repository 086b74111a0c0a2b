// Certificates for TLS tests on loopback, made once per test process with openssl: a test CA
// that only the tests trust, a server certificate it signed for localhost and 127.0.0.1, one
// it signed for another host name, and a self-signed localhost certificate nobody trusts.
#pragma once

#include <filesystem>

namespace vekora::test {

struct KeyPair {
  std::filesystem::path cert;  // PEM
  std::filesystem::path key;   // PEM
};

struct TestCertificates {
  std::filesystem::path ca_cert;
  KeyPair localhost;   // signed by the CA, for localhost and 127.0.0.1
  KeyPair other_host;  // signed by the CA, for other.invalid only
  KeyPair untrusted;   // self-signed, for localhost and 127.0.0.1
};

const TestCertificates& test_certificates();

}  // namespace vekora::test
