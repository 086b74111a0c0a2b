# Values that name the maker's endpoints and accounts. They are build settings so that a
# release, a staging build or a test build can point the program elsewhere without code changes.
set(VEKORA_DEFAULT_SERVER_URL "https://api.zendrocal.com" CACHE STRING "Speech and API server")
set(VEKORA_HOSTING_MARKER_DOTTED ".up.railway.app" CACHE STRING
  "Hosting-provider domain of retired server addresses (written with a leading dot)")
set(VEKORA_HOSTING_MARKER_PLAIN "onrender.com" CACHE STRING
  "Hosting-provider domain of retired server addresses (written without a leading dot)")
set(VEKORA_CONTACT_EMAIL "support@zendrocal.com" CACHE STRING "Address for account questions")
set(VEKORA_SITE_ROOT_URL "https://vekora.zendrocal.com/" CACHE STRING "The maker's web site root")
set(VEKORA_UPDATE_ENDPOINT "https://zendrocal.com/latest.json" CACHE STRING "Update manifest")
set(VEKORA_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMURBOTIyRUNBNEY0Qjk3RQpSV1IrdWZTazdDS3BIU1NSZmpPZWVOYVUzcUNEV1JZbnlzaS9PK3FTeHVkY1R2VXZBWTF0RDZ3dwo=" CACHE STRING "Update signing public key (base64 of a minisign public key file)")
# The OAuth client registered with Google for the desktop program. The secret is compiled in
# (an installed application can't keep it from its user) but is never logged or shown.
set(VEKORA_DEFAULT_OAUTH_CLIENT_ID "" CACHE STRING "OAuth client id for Google sign-in")
set(VEKORA_DEFAULT_OAUTH_CLIENT_SECRET "" CACHE STRING "OAuth client secret for Google sign-in")
set(VEKORA_OAUTH_AUTHORIZE_URL "https://accounts.google.com/o/oauth2/v2/auth" CACHE STRING
  "Google's OAuth 2.0 authorization endpoint")
set(VEKORA_OAUTH_TOKEN_URL "https://oauth2.googleapis.com/token" CACHE STRING
  "Google's OAuth 2.0 token endpoint")

configure_file(${CMAKE_SOURCE_DIR}/src/settings/settings.hpp.in
  ${CMAKE_BINARY_DIR}/generated/settings/settings.hpp @ONLY)
add_library(vekora_settings INTERFACE)
target_include_directories(vekora_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
