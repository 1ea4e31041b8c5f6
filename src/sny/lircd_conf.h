#pragma once

// lircd.conf, LIRC's file of remotes: a remote written for lircd and irsend, and the keys of one
// remote read back by the light lircd would send for each of them.

#include <string>

#include "sny/exchange_formats.h"

bool ExportLircdConf(const SnyFile& file, const std::string& remoteName, ExportedText& exported,
                     std::string& error);

// The remote named by the choice, or the file's only one; a file of several without a choice is
// refused, naming them.
bool ImportLircdConf(TextLines& lines, KeyIntake& intake, std::string& error);
