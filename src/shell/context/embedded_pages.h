#pragma once

#include "shell/context/page_table.h"

namespace tarrymark {

// Every file of web/, generated at build time (library tarrymark_embedded_pages).
PageTable embedded_page_table();

}  // namespace tarrymark
