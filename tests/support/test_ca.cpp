/*
 * Generates test TLS material with the openssl command line into a private temporary folder that
 * is removed at process exit. make() creates the CA first, because signed_by_ca reads ca.pem and
 * ca.key to sign each server certificate. test_certificates() caches the result in a
 * function-local static.
 */
#include "support/test_ca.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vekora::test {

namespace {

// Output is discarded. Any nonzero exit throws with the command, so a test sees which step failed.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("certificate generation failed: " + command);
  }
}

// A new unencrypted P-256 key and a signing request; each caller appends the file names and
// subject.
const std::string kNewKey = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

KeyPair signed_by_ca(const std::filesystem::path& dir, const std::string& name, const std::string& san) {
  const auto key = dir / (name + ".key"), csr = dir / (name + ".csr"), cert = dir / (name + ".pem");
  const auto ext = dir / (name + ".ext");
  // The extension file turns the signed certificate into a non-CA server certificate for the given
  // names.
  std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  run(kNewKey + " -keyout " + key.string() + " -out " + csr.string() + " -subj /CN=" + name);
  // -CAcreateserial makes the CA's serial file on first use; the certificates are valid for 2
  // days.
  run("openssl x509 -req -in " + csr.string() + " -CA " + (dir / "ca.pem").string() + " -CAkey " +
      (dir / "ca.key").string() + " -CAcreateserial -days 2 -out " + cert.string() + " -extfile " + ext.string());
  return {cert, key};
}

TestCertificates make() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vekora-ca.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = pattern;
  // atexit takes a plain function, so the path is kept in a static that a capture-free lambda can
  // read.
  static std::filesystem::path to_remove;
  to_remove = dir;
  // Removal errors are ignored, since they happen at process exit.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(to_remove, ec);
  });
  TestCertificates out;
  out.ca_cert = dir / "ca.pem";
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " +
      (dir / "ca.key").string() + " -out " + out.ca_cert.string() +
      " -subj '/CN=Vekora Test CA' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  out.localhost = signed_by_ca(dir, "localhost", "DNS:localhost,IP:127.0.0.1");
  out.other_host = signed_by_ca(dir, "other", "DNS:other.invalid");
  // Self-signed, so it chains to nothing the tests trust, although its names match localhost.
  out.untrusted = {dir / "untrusted.pem", dir / "untrusted.key"};
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " +
      out.untrusted.key.string() + " -out " + out.untrusted.cert.string() +
      " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
  return out;
}

}  // namespace

const TestCertificates& test_certificates() {
  // Built once, on the first call. If make throws, the static stays uninitialized and the next
  // call tries again.
  static const TestCertificates certs = make();
  return certs;
}

}  // namespace vekora::test
