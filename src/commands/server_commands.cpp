// The commands whose bodies talk to the maker's server or the update host: they glue the page's
// arguments to the account and services modules and write their answers as JSON.
#include <nlohmann/json.hpp>

#include "account/check_connection.hpp"
#include "account/extract_terms.hpp"
#include "account/google_login.hpp"
#include "account/logout.hpp"
#include "command_sets.hpp"
#include "core/json.hpp"
#include "dictation/session/overlay.hpp"
#include "protocol/commands.hpp"
#include "services/notices.hpp"
#include "services/update_install.hpp"

namespace vekora::commands {

namespace names = protocol::commands;
namespace args = protocol::args;
using platform::AppHandle;

namespace {

Answer null_or_failure(Result<void, std::string> done) {
  if (!done) return fail(std::move(done.error()));
  return null_answer();
}

}  // namespace

// The tasks are named before they are awaited: g++ 12 destroys a temporary that a co_await
// expression holds twice.
void add_account_commands(CommandTable& table, const CommandDeps& deps) {
  table.add(async_command(names::LOGOUT, [](AppHandle app) -> rt::Task<Answer> {
    auto task = account::logout(app);
    co_return null_or_failure(co_await std::move(task));
  }));
  table.add(async_command(
      names::GOOGLE_LOGIN,
      [login = deps.google_login](AppHandle app, std::string client_id,
                                  std::string client_secret) -> rt::Task<Answer> {
        auto task =
            account::google_login(app->runtime(), std::move(client_id), std::move(client_secret), login);
        auto token = co_await std::move(task);
        if (!token) co_return fail(std::move(token.error()));
        // A new user's first start had nothing to prepare: the overlay gets ready now, so that
        // the first dictation after signing in shows it as fast as any later one.
        dictation::prepare_overlay_if_worthwhile(app);
        co_return json_string(*token);
      },
      text_arg(args::CLIENT_ID), text_arg(args::CLIENT_SECRET)));
  table.add(async_command(
      names::CHECK_CONNECTION,
      [](AppHandle app, std::string server_url, std::string auth_token) -> rt::Task<Answer> {
        auto task = account::check_connection(app->runtime(), std::move(server_url), std::move(auth_token));
        auto account = co_await std::move(task);
        if (!account) co_return fail(std::move(account.error()));
        co_return json_string(*account);
      },
      text_arg(args::SERVER_URL), text_arg(args::AUTH_TOKEN)));
  table.add(async_command(
      names::EXTRACT_TERMS_FROM_PDF,
      [](AppHandle app, std::string base64_data) -> rt::Task<Answer> {
        auto task = account::extract_terms_from_pdf(app->runtime(), std::move(base64_data));
        auto terms = co_await std::move(task);
        if (!terms) co_return fail(std::move(terms.error()));
        co_return compact_json(Json(*terms));
      },
      text_arg(args::BASE64_DATA)));
}

void add_service_commands(CommandTable& table, const CommandDeps& deps) {
  table.add(async_command(names::GET_NOTICES, [](AppHandle app) -> rt::Task<Answer> {
    auto task = services::get_notices(app);
    auto notices = co_await std::move(task);
    if (!notices) co_return fail(std::move(notices.error()));
    co_return compact_json(*notices);
  }));
  table.add(async_command(names::UPDATE_INSTALL, [program_file = deps.program_file](AppHandle app) -> rt::Task<Answer> {
    services::InstallDeps install;
    install.program_file = program_file;
    auto task = services::update_install(app, std::move(install));
    co_return null_or_failure(co_await std::move(task));
  }));
}

}  // namespace vekora::commands
