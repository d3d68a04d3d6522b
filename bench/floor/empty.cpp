// The floor of the pipe benchmark: a C++ program that does nothing.
int main() { return 0; }
