// Host build: no installation records a territory.
int IUiLanguageGetInstallTerritory() {
    return -1;
}
