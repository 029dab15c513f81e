#include "host/host_entry.h"

int main(int argc, char** argv)
{
    return zarvi::host::runHost(argc, argv);
}
