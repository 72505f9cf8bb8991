// Hands a file to the web view as a download: an in-memory file object, a temporary object
// URL, and a temporary link carrying the file name, removed and released right after. Inside
// the desktop host the download lands in the user's download folder (see host/downloads).

export function downloadBlob(fileName: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}
