// A program only for its build id: built once as it is, once more the same,
// and once with other code (QUILLET_PROBE_OTHER_CODE), for build_ids_test.py.
int main() {
#ifdef QUILLET_PROBE_OTHER_CODE
  return 1;
#else
  return 0;
#endif
}
