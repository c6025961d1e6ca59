// A stand-in for a database-driver library: the start-up only loads it, never calls it.
extern "C" int hz_fake_driver_version() {
    return 40;
}
