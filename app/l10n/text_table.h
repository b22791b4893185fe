// The shared texts, one row per key: English and Turkish side by side so both languages
// always answer the same keys. Expanded by app_localizations.h/.cpp.
#pragma once

// Holds the shared texts as an X-macro: the including code passes a macro X, which receives a key,
// the English text and the Turkish text for each row. The key is a bare token, so an expansion can
// use it as an identifier or turn it into a string. A new row needs both texts and a trailing
// backslash unless it is last; a // comment between rows would swallow the rows after it, because
// lines are joined before comments are removed. This address must stay a literal macro:
// omdbOptional pastes it between neighbouring string literals in both languages.
#define VEXO_OMDB_SITE "https://www.omdbapi.com"

// clang-format off
#define VEXO_L10N_TEXTS(X) \
    X(settingsSectionAdult, "Adult Content", "Yetişkin İçerik") \
    X(adultShow, "Show Adult Content", "Yetişkin İçeriği Göster") \
    X(adultShowSub, "On: adult categories show at the bottom of the lists; with a PIN, their titles and channels show in other lists only once the PIN is entered. Off: no list, search or download shows them.", "Açıkken yetişkin kategoriler listelerin en altında görünür; PIN varsa bu kategorilerdeki film, dizi ve kanallar diğer listelerde ancak PIN girildikten sonra görünür. Kapalıyken hiçbir listede, aramada ve indirilenlerde görünmez.") \
    X(adultPinSet, "Set PIN", "PIN Koy") \
    X(adultPinSetSub, "A 4- or 5-digit PIN: these settings and adult content open with it.", "4 veya 5 haneli bir PIN: bu ayarlar ve yetişkin içerik PIN'le açılır.") \
    X(adultPinOnSub, "Adult content asks for the PIN the first time it is opened after the app starts, and again after more than 5 minutes in the background. Until then its titles and channels show only in the adult categories.", "Uygulama açıldıktan sonra yetişkin içeriğe ilk girişte PIN sorulur; uygulama 5 dakikadan uzun süre arka planda kalırsa yeniden sorulur. PIN girilene kadar yetişkin film, dizi ve kanallar yalnızca yetişkin kategorilerde görünür.") \
    X(adultPinChange, "Change PIN", "PIN'i Değiştir") \
    X(adultPinRemove, "Remove PIN", "PIN'i Kaldır") \
    X(adultPinAtLaunch, "Ask for PIN at Start", "Açılışta PIN Sor") \
    X(adultPinAtLaunchSub, "The app opens only with the PIN, and asks for it again when you come back after more than 5 minutes away. That PIN opens adult content too.", "Uygulama yalnızca PIN'le açılır; 5 dakikadan uzun süre arka planda kaldıktan sonra dönüldüğünde PIN yeniden sorulur. Açılışta girilen PIN yetişkin içeriği de açar.") \
    X(adultPinAtLaunchNeedsPin, "Set a PIN first to use this.", "Bunun için önce bir PIN koyun.") \
    X(hideAdultWatched, "Hide Adult Content in History", "Geçmişte Yetişkin İçeriği Gizle") \
    X(hideAdultWatchedSub, "Films, series and channels in adult categories are still marked watched but don't show in What I watched, the recently watched rows or as watched.", "Yetişkin kategorilerindeki film, dizi ve kanallar izlendi olarak kaydedilir ama İzlediklerim'de, son izlenenlerde ve izlendi işaretlerinde görünmez.") \
    X(settingsSectionPrivacy, "Privacy & History", "Gizlilik ve Geçmiş") \
    X(recordHistory, "Save Recently Watched", "Son İzlenenleri Kaydet") \
    X(recordHistorySubtitle, "When off, nothing is added to Recently Watched", "Kapalıyken Son İzlenenler listesine eklenmez") \
    X(deleteAllHistory, "Delete All Watch History", "Tüm İzleme Geçmişini Sil") \
    X(tvClearRecent, "Clear Recently Watched", "Son İzlenenleri temizle") \
    X(usageAnalytics, "Share Usage Data", "Kullanım Verilerini Paylaş") \
    X(usageAnalyticsSubtitle, "Helps us find the features people use most and fix the problems you run into. This data is never linked to your account or device and is kept only as totals. What you watch and your playlist addresses are never sent. You can turn it off at any time.", "Uygulamada en çok kullanılan özellikleri bulmamıza ve yaşadığınız sorunları çözmemize yardımcı olur. Bu veriler hesabınızla ya da cihazınızla ilişkilendirilmez, yalnızca toplam sayı olarak tutulur. İzlediğiniz içerikler ve liste adresleriniz hiçbir zaman gönderilmez. İstediğiniz zaman kapatabilirsiniz.") \
    X(privacyPolicy, "Privacy Policy", "Gizlilik Politikası") \
    X(myRatingsClearAll, "Delete my ratings", "Puanlarımı sil") \
    X(myRatingsPrivacyNote, "Ratings are saved under a code created on your device from your IPTV account details. Your username and password are never sent. They appear on your other devices.", "Puanlarınız, IPTV hesap bilgilerinizden cihazınızda üretilen bir kodla saklanır; kullanıcı adınız ve şifreniz asla gönderilmez. Diğer cihazlarınızda da görünür.") \
    X(tabSettings, "Settings", "Ayarlar") \
    X(catalogAddAccount, "Add IPTV account", "IPTV hesabı ekle") \
    X(refreshList, "Refresh list", "Listeyi yenile") \
    X(refreshNow, "Refresh List Now", "Listeyi Şimdi Yenile") \
    X(autoRefreshOnOpen, "Refresh the List in the Background on Open", "Açılışta Listeyi Arka Planda Güncelle") \
    X(autoRefreshOnOpenSubtitle, "The saved list opens instantly and is quietly replaced once the new one is ready", "Kayıtlı liste anında açılır, yenisi hazır olunca sessizce değişir") \
    X(mergeChannels, "Merge Identical Channels", "Aynı Kanalları Birleştir") \
    X(mergeChannelsSubtitle, "SD/HD/FHD versions are grouped into one channel. Turn off to show every stream separately.", "SD/HD/FHD sürümleri tek kanalda toplanır. Kapatırsanız her yayın ayrı görünür.") \
    X(viewAsGrid, "Grid view", "Izgara görünümü") \
    X(focusSearchOnOpen, "Focus Search on Open", "Açılışta Arama Seçili Olsun") \
    X(tvFocusSearchSub, "The app opens with Search focused.", "Uygulama açılınca Ara seçili gelir.") \
    X(posterTitles, "Title and Year on Posters", "Posterlerde Ad ve Yıl") \
    X(tvPosterTitlesSub, "Title and year always under the posters; when off, only on the focused one.", "Afişlerin altında ad ve yıl hep görünür; kapalıyken yalnız seçili afişte.") \
    X(cast, "Cast", "Oyuncular") \
    X(appearance, "Appearance", "Görünüm") \
    X(themeTitle, "Theme", "Tema") \
    X(backdropTitle, "Background", "Arka plan") \
    X(backdropPlain, "Plain", "Düz") \
    X(backdropGlow, "Glow", "Işıltı") \
    X(backdropGrain, "Grain", "Doku") \
    X(settingsAutoPlayNext, "Auto-Play Next", "Otomatik Sıradakine Geç") \
    X(settingsAutoPlayNextSub, "When a movie, episode or file ends, the next one starts after a 10-second countdown. Never on live TV.", "Bir film, bölüm veya dosya bitince sıradaki, 10 saniyelik geri sayımdan sonra başlar. Canlı yayında olmaz.") \
    X(tvAutoPlayNextOn, "On — the next one starts by itself", "Açık — sıradaki kendiliğinden başlar") \
    X(tvAutoPlayNextOff, "Off", "Kapalı") \
    X(channelInfoTitle, "Channel Info Duration", "Kanal Bilgisi Süresi") \
    X(channelInfoSub, "How long the logo, name and now / next band stays up when a channel opens or changes. Off shows none.", "Kanal açılınca ya da değişince logo, ad ve şimdi / sonra bandı bu kadar ekranda kalır. Kapalı seçilirse hiç çıkmaz.") \
    X(controlsHideTitle, "Controls Hide After", "Kontrollerin Kapanma Süresi") \
    X(tvControlsHideSub, "How long the info bar stays up after a remote key press. It stays while paused.", "Kumandada bir tuşa basınca bilgi çubuğu bu kadar ekranda kalır. Duraklatınca kapanmaz.") \
    X(tvTimeShift, "Don't Miss a Thing When Paused", "Duraklatınca Kaçırma") \
    X(tvTimeShiftSub, "Pause on a channel keeps it coming; ▶ goes on from where you paused, ⏩ goes back to live.", "Canlıda Duraklat'a basınca yayın kaydedilmeye devam eder; ▶ durdurduğunuz yerden sürer, ⏩ canlıya döner.") \
    X(tvLiveCatchUpAsk, "Ask Before Going Back to Live", "Canlıya Dönerken Sor") \
    X(tvLiveCatchUpAskSub, "After a pause, ⏩ goes back to the live broadcast; ask before it reconnects.", "Duraklatıp devam ettikten sonra ⏩ canlı yayına döner; yeniden bağlanmadan önce sorulsun.") \
    X(tvMiniPlayer, "Small Window", "Küçük Pencere") \
    X(tvMiniPlayerSub, "Back out of the player and it goes on in a small window at the bottom right, with its sound, while you browse.", "Oynatıcıdan Geri ile çıkınca yayın sağ altta küçük pencerede, sesiyle sürer; menülerde gezebilirsiniz.") \
    X(tvMiniSize, "Window Size", "Pencere Boyutu") \
    X(tvFocusPanelOnLive, "OK opens the channel list", "OK kanal listesini açar") \
    X(tvLiveKeysTitle, "Live Channel Keys", "Canlı Yayın Tuşları") \
    X(tvLiveKeysSub, "What the D-pad arrows do while a live channel plays.", "Canlı yayında ok tuşlarının ne yapacağı.") \
    X(tvArrowPreset, "Arrow Keys", "Ok Tuşları") \
    X(shortcutsTitle, "Shortcuts", "Kısayollar") \
    X(shortcutsSkipMaster, "Seek Shortcuts", "Sarma Kısayolları") \
    X(shortcutsSingleSkip, "Skip Amount", "Atlama Süresi") \
    X(shortcutsHoldEnabled, "Hold to Fast-Forward", "Sardırmak İçin Basılı Tutun") \
    X(skipSecondsField, "Seconds", "Saniye") \
    X(tvShortcutsSkipSub, "◀ ▶ skip forward and back in a film.", "◀ ▶ tuşları filmde ileri ve geri atlar.") \
    X(tvShortcutsHoldSub, "Holding ◀ ▶ (or ⏪ ⏩) starts fast forward / rewind; it goes on when let go. ◀ ▶ change its speed, OK plays.", "◀ ▶ basılı tutulunca (ya da ⏪ ⏩ ile) sarmaya başlar, bırakınca sürer. ◀ ▶ hızı değiştirir, OK oynatır.") \
    X(subtitleSettingsTitle, "Subtitles", "Altyazılar") \
    X(subtitleStyleTitle, "Subtitle Style", "Altyazı Stili") \
    X(subtitleStylePreview, "Sample subtitle", "Örnek altyazı") \
    X(subtitleStyleBold, "Bold", "Kalın") \
    X(subtitleStyleOutline, "Outline", "Kenarlık") \
    X(subtitleStyleBackground, "Background", "Arka Plan") \
    X(subtitleStyleTextColor, "Text Color", "Metin Rengi") \
    X(subtitleSizeLarger, "Larger", "Büyüt") \
    X(subtitleSizeSmaller, "Smaller", "Küçült") \
    X(subtitleEncoding, "Character Encoding", "Karakter Kodlaması") \
    X(subtitleEncodingHint, "Fixes wrong letters in subtitles (e.g. þ ð ý instead of ş ğ ı).", "Altyazıdaki bozuk harfleri düzeltir (ör. ş ğ ı yerine þ ð ý görünüyorsa).") \
    X(subSvcTitle, "Subtitle services", "Altyazı servisleri") \
    X(subSvcSubtitle, "Subtitles from the internet: OpenSubtitles, SubSource", "İnternetten altyazı: OpenSubtitles, SubSource") \
    X(langSettingsTitle, "Audio and Subtitle Languages", "Ses ve Altyazı Dilleri") \
    X(tvLangIntro, "Your picks choose the audio and subtitle tracks by themselves while playing.", "Seçimleriniz oynatırken ses ve altyazı izinin kendiliğinden seçilmesinde kullanılır.") \
    X(audioWanted, "Audio Languages I Want", "İstediğim Ses Dilleri") \
    X(audioBlocked, "Audio Languages I Don't Want (Dubbing)", "İstemediğim Ses Dilleri (Dublaj)") \
    X(subsRequired, "Required Subtitles", "Olması Gereken Altyazılar") \
    X(nativeOk, "Count Turkish Productions as Matching", "Yerli Yapımlar Uygun Sayılsın") \
    X(nativeOkSubtitle, "Turkish movies/series in their original language need no dubbing or subtitles", "Orijinal dili zaten Türkçe olan film/diziler") \
    X(omdbTitle, "IMDb Rating (OMDb API Key)", "IMDb Puanı (OMDb API Anahtarı)") \
    X(omdbKeyLabel, "Key", "Anahtar") \
    X(omdbOptional, "Optional. You can get a free key at " VEXO_OMDB_SITE, "İsteğe bağlı. " VEXO_OMDB_SITE " adresinden ücretsiz anahtar alınabilir") \
    X(omdbSaved, "Key saved", "Anahtar kayıtlı") \
    X(tvOmdbSave, "Save key", "Anahtarı kaydet") \
    X(settingsShowHidden, "Show hidden files", "Gizli dosyaları göster") \
    X(settingsShowHiddenSub, "Files starting with a dot (like .DS_Store) and system folders (Recycle Bin, @eaDir…). Off, they are left out at home and over an outside address alike.", "Nokta ile başlayan dosyalar (.DS_Store gibi) ve sistem klasörleri (Geri Dönüşüm Kutusu, @eaDir…). Kapalıyken evde de dış ağdan bağlanınca da listelenmez.") \
    X(tvShowHiddenOn, "On — hidden files are shown", "Açık — gizli dosyalar görünür") \
    X(tvShowHiddenOff, "Off — hidden files are hidden", "Kapalı — gizli dosyalar görünmez") \
    X(tvMediaGridSub, "Folders and videos as tall poster tiles; off: the detailed list.", "Klasörler ve videolar afiş biçiminde ince uzun kutularda; kapalıyken ayrıntılı liste.") \
    X(postersAutoTitle, "Fetch posters automatically", "Afişleri kendiliğinden getir") \
    X(postersAutoSub, "Items added later to folders you marked as movies or series get their posters too.", "Film ya da dizi olarak işaretlediğiniz klasörlere sonradan eklenenlerin afişi de kendiliğinden gelir.") \
    X(devicesTitle, "My Devices", "Cihazlarım") \
    X(devicesSubtitle, "Devices using this IPTV account", "Bu IPTV hesabını kullanan cihazlar") \
    X(syncHistorySubtitle, "Continue where you left off on any device signed in with the same account. Only an anonymous code is sent, never your username or password.", "Aynı hesapla girdiğiniz her cihazda kaldığınız yerden devam edin. Kullanıcı adı ve şifre gönderilmez; yalnızca anonim bir kod kullanılır.") \
    X(tvSyncOn, "Sync: On", "Eşitleme: Açık") \
    X(tvSyncOff, "Sync: Off", "Eşitleme: Kapalı") \
    X(tvSyncNeedsAccount, "Sync works with an IPTV account. Add one first.", "Eşitleme bir IPTV hesabıyla çalışır. Önce bir hesap ekleyin.") \
    X(m3uPublicListNoAccount, "This M3U list is public: its link has no login or key, so sync and the device list aren't available with it.", "Bu M3U listesi herkese açık: bağlantısında giriş bilgisi ya da anahtar yok, bu yüzden eşitleme ve cihaz listesi bu listeyle kullanılamaz.") \
    X(tvIptvAccounts, "IPTV Accounts", "IPTV Hesapları") \
    X(tvAccountNoneYet, "No IPTV account on this TV yet.", "Bu TV'de henüz IPTV hesabı yok.") \
    X(tvDeviceCode, "Device Code", "Cihaz Kodu") \
    X(handoffFromPhone, "Transfer from phone", "Telefondan aktar") \
    X(tvAutostartTitle, "Start When the TV Turns On", "TV Açılınca Otomatik Başlat") \
    X(tvAutostartOn, "On — opens automatically", "Açık — otomatik açılıyor") \
    X(tvAutostartSubtitleNew, "Open Vexo Player automatically after the TV turns on, so you don't have to launch it each time.", "TV açıldıktan sonra Vexo Player kendiliğinden açılsın; her seferinde elle açmanıza gerek kalmasın.")
// clang-format on
