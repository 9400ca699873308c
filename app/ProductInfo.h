#pragma once
// The product's name and version as the program shows them.
#include <string>

std::u16string GetProductName();   // "Quorvex Korvelis"
std::u16string GetVersionString(); // "1.4.005"
std::u16string GetProductTitle();  // name, a blank, version: the main window's title
