// The real program with its sign-in sent to stand-ins: the Google endpoints and the OAuth
// client come from the environment (see google_stand_in.hpp); everything else is the program as
// shipped. The tests and benchmarks of a sign-in in the running program start this one.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "support/google_stand_in.hpp"

namespace {

void take_from_environment(std::string& value, const char* variable) {
  if (const char* given = std::getenv(variable)) value = given;
}

}  // namespace

int main(int argc, char** argv) {
  vekora::RunOptions options;
  auto& login = options.google_login;
  take_from_environment(login.authorize_url, vekora::test::SIGN_IN_AUTHORIZE_URL_VARIABLE);
  take_from_environment(login.token_url, vekora::test::SIGN_IN_TOKEN_URL_VARIABLE);
  take_from_environment(login.default_client_id, vekora::test::SIGN_IN_CLIENT_ID_VARIABLE);
  take_from_environment(login.default_client_secret, vekora::test::SIGN_IN_CLIENT_SECRET_VARIABLE);
  vekora::run(std::vector<std::string>(argv, argv + argc), std::move(options));
}
