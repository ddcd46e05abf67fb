#include "main/app_main.h"

int main() {
  tarrymark::app_main();
}
