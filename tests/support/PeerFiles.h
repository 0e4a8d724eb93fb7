#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The absolute path of a file in tests/peers/ (configuration templates, scenarios,
// scripts and fixtures of the test servers).
std::string PeerFile(const std::string& name);

// Reads a whole file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Writes a whole file; false on failure.
bool WriteTextFile(const std::string& path, const std::string& text);

// Replaces every "@NAME@" of `text` with its value.
std::string FillTemplate(std::string text,
                         const std::initializer_list<std::pair<std::string, std::string>>& values);

// Runs a short helper program to its end (log in logPath); true when it exits with 0
// within timeoutMs.
bool RunToCompletion(const std::vector<std::string>& argv, const std::string& logPath, int timeoutMs = 20000);
