// Carrier of the test programs' shared precompiled header.
