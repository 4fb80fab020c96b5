// Text language ids, shared by text, voice audio and the language choice. Ids run from 0 to
// LANGUAGES - 1; tables use LANGUAGES itself for "every language" or "none".
#pragma once

#include <cstdint>

constexpr uint32_t LANGUAGES = 18;
