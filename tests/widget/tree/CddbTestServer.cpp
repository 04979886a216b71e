// The scripted CDDB server of the CD database tests, built into this program as well.
#include "../../audio/cddb/CddbTestServer.cpp"
