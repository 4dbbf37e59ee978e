#pragma once

#include <string>

// The user's home folder: $HOME, else the password database; empty when
// neither has one (each caller picks its own fallback).
std::string HomeFolder();
