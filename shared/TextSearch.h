#pragma once

#include <string>
#include <string_view>

// Finding a word in stored texts regardless of case, as a person types it: "ошибка" finds
// "Ошибка" and "ОШИБКА". Latin and Russian letters (Ё too) are folded; other characters are
// compared as they stand. Works on UTF-8 bytes, without decoding, so that a search through a
// journal of 100,000 full texts takes a fraction of a second.

// The text with its capital letters made small.
std::string FoldForSearch(std::string_view utf8);

// True when `foldedNeedle` (made by FoldForSearch) occurs in `haystack`; an empty needle is
// found everywhere.
bool ContainsFolded(std::string_view haystack, std::string_view foldedNeedle);
