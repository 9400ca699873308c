#include "nodes/SearchContext.h"

#include "kernel/api/Search.h"

SearchContext::~SearchContext() { delete search; }
